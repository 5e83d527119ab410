/*
 * Starts simulated UDP devices, each on its own loopback address, and records where they listen.
 * All processes are launched first and awaited afterwards, so their start-ups overlap. Links and
 * socket addresses are stored only once a device is ready, because a retry picks its port anew.
 * When the constructor throws, the destruction of sims_ ends the processes already started.
 */
#include "bench/daemon/SimFleet.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <stdexcept>

#include "tests/support/FreePort.h"

namespace {

// The n-th device's address (n from 0): 127.0.0.2-254, then 127.0.1.1-254, and so on.
std::string AddressOf(int n) {
    constexpr int kPerBlock = 254;
    // n = 252 gives block 0, host 254; n = 253 gives block 1, host 1. The host stays within 1-254,
    // and the 1 added to n skips 127.0.0.1.
    const int block = (n + 1) / kPerBlock;
    const int host = (n + 1) % kPerBlock + 1;
    if (block > 255) {
        throw std::runtime_error("more devices than 127.0.0.0/16 holds");
    }
    return "127.0." + std::to_string(block) + "." + std::to_string(host);
}

// A port that was free on 127.0.0.1 may be taken on another address: a sim that cannot bind it
// tries another.
constexpr int kBindAttempts = 3;

}  // namespace

SimFleet::SimFleet(int count) {
    std::vector<std::string> addresses;
    std::vector<std::string> ports;
    const auto start = [&](int i) {
        ports[static_cast<std::size_t>(i)] = std::to_string(FreeLoopbackPort(SOCK_DGRAM));
        sims_[static_cast<std::size_t>(i)] = std::make_unique<GuardedProcess>(
            std::vector<std::string>{"--udp", addresses[static_cast<std::size_t>(i)], "--udp-port",
                                     ports[static_cast<std::size_t>(i)], "--quiet"});
    };
    // Sized up front, since start assigns by index.
    sims_.resize(static_cast<std::size_t>(count));
    ports.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        addresses.push_back(AddressOf(i));
        start(i);
    }
    for (int i = 0; i < count; ++i) {
        for (int attempt = 1; !Sim(i).WaitFor("ready"); ++attempt) {
            // Three starts at most: after the first and second failure a sim that reported a bind
            // error is started again; a third failure or another cause throws.
            if (attempt == kBindAttempts || !Sim(i).Said("bind ")) {
                throw std::runtime_error("switcher-sim on " +
                                         addresses[static_cast<std::size_t>(i)] +
                                         " did not start:\n" + Sim(i).Output());
            }
            start(i);
        }
        const auto& address = addresses[static_cast<std::size_t>(i)];
        const auto& port = ports[static_cast<std::size_t>(i)];
        links_.push_back(address + ":" + port);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(std::stoi(port)));
        inet_pton(AF_INET, address.c_str(), &a.sin_addr);
        addresses_.push_back(a);
    }
}
