/*
 * Times one route request and its answer over a plain UDP socket that lives as long as the object.
 * RouteMs sends a frame, then polls and feeds what the device sends back to a parser until a reply
 * carries the request's code or a second is over. The unconnected socket is reused between calls
 * and takes datagrams from any sender, so each one's address and port are compared with the
 * device's.
 */
#include "bench/daemon/DirectRoute.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <stdexcept>

#include "common/protocol/FrameParser.h"
#include "common/protocol/ProtocolCodes.h"
#include "common/protocol/RequestFrames.h"

DirectRoute::DirectRoute() : fd_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    if (fd_ < 0) {
        throw std::runtime_error("no UDP socket");
    }
}

DirectRoute::~DirectRoute() {
    close(fd_);
}

double DirectRoute::RouteMs(const sockaddr_in& device, int output, int input) {
    using Clock = std::chrono::steady_clock;
    const int code = code::RouteCodeOfOutput(output);
    // Inputs count from 0 in the frame: input 8 is sent as 7.
    const std::string frame = BuildRequest<RequestKind::RouteOne>(code, input - 1);
    const auto sent = Clock::now();
    const auto end = sent + std::chrono::seconds(1);
    sendto(fd_, frame.data(), frame.size(), 0, reinterpret_cast<const sockaddr*>(&device),
           sizeof device);
    bool answered = false;
    FrameParser parser([&](const ReplyBuffer& b) { answered = answered || b[0] == code; });
    while (!answered && Clock::now() < end) {
        pollfd p{fd_, POLLIN, 0};
        // The cast cuts 0.4 ms down to 0; the 1 added below makes poll wait instead of returning
        // at once and spinning.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        if (poll(&p, 1, static_cast<int>(left.count()) + 1) <= 0) {
            continue;
        }
        std::array<char, 2048> buf{};
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t n =
            recvfrom(fd_, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (n <= 0 || from.sin_addr.s_addr != device.sin_addr.s_addr ||
            from.sin_port != device.sin_port) {
            continue;  // a late answer of an earlier device
        }
        for (ssize_t i = 0; i < n; ++i) {
            parser.FeedChar(static_cast<unsigned char>(buf[static_cast<std::size_t>(i)]));
        }
    }
    if (!answered) {
        return -1;
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
}
