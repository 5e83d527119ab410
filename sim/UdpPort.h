#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sim/Peer.h"

// The device's network side: a socket on its own address, which receives the requests sent to
// it and sends every answer, and a second one on the broadcast address, because on Linux a
// socket bound to a unicast address never sees datagrams sent to 255.255.255.255. Several
// devices on different addresses each get their copy of a broadcast.
class UdpPort {
public:
    static std::unique_ptr<UdpPort> Open(const std::string& address, std::uint16_t port,
                                         std::string& error);
    ~UdpPort();
    UdpPort(const UdpPort&) = delete;
    UdpPort& operator=(const UdpPort&) = delete;

    std::vector<int> Fds() const;  // to poll for datagrams
    // One datagram from `fd`; false when there was none (or a receive error).
    bool Receive(int fd, std::string& data, Peer& from);
    bool Send(const Peer& to, std::string_view text, std::string& error);
    std::string Describe() const;

private:
    UdpPort(int unicast, int broadcast, std::string address, std::uint16_t port)
        : unicast_(unicast), broadcast_(broadcast), address_(std::move(address)), port_(port) {}

    int unicast_;
    int broadcast_;  // -1 when the device listens on every address anyway
    std::string address_;
    std::uint16_t port_;
};
