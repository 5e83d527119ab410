/*
 * Plays the far end of the simulator's serial line and of its UDP traffic. Each peer owns one
 * descriptor, opened in the constructor and closed in the destructor, and reports a failed open or
 * bind by throwing. PtyPeer collects serial bytes in `pending_`, where NextFrame cuts out frames
 * and Drain takes what is left; UdpPeer buffers nothing, as each datagram arrives as a unit.
 */
#include "tests/sim/SimHarness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <stdexcept>

#include "common/protocol/FrameParser.h"

namespace simtest {
namespace fs = std::filesystem;

// For "@ 12 02 #" the parser hands over its whole buffer and the four hex digits cut it to two
// bytes. If the parser completes no frame, the result is empty.
std::vector<int> Decode(const std::string& frame) {
    std::vector<int> bytes;
    FrameParser parser([&bytes](const ReplyBuffer& b) { bytes.assign(b.begin(), b.end()); });
    std::size_t digits = 0;
    for (char c : frame) {
        parser.FeedChar(static_cast<unsigned char>(c));
        if (c == '@') {
            digits = 0;
        } else if (std::isxdigit(static_cast<unsigned char>(c)) != 0) {
            ++digits;
        }
    }
    // The buffer has 500 entries; the frame's own length is its count of hex pairs.
    bytes.resize(std::min(bytes.size(), digits / 2));
    return bytes;
}

PtyPeer::PtyPeer(const std::string& path) {
    // Non-blocking, so that Drain can stop when nothing is waiting; O_NOCTTY keeps the device from
    // becoming the process's controlling terminal.
    fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        throw std::runtime_error("cannot open " + path);
    }
    termios tio{};
    tcgetattr(fd_, &tio);
    // Raw mode turns off echo, line buffering and line-feed translation, which would change the
    // bytes under test.
    cfmakeraw(&tio);
    tcsetattr(fd_, TCSANOW, &tio);
}

PtyPeer::~PtyPeer() {
    close(fd_);
}

void PtyPeer::Send(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd_, text.data() + done, text.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else {
            // write may take only a part, or nothing when the buffer is full; then wait up to a
            // second for room and continue from `done`.
            pollfd p{fd_, POLLOUT, 0};
            poll(&p, 1, 1000);
        }
    }
}

std::optional<std::string> PtyPeer::NextFrame(std::chrono::milliseconds timeout) {
    // Fixed once, so bytes that trickle in do not extend the wait. The buffer is searched before
    // the clock is checked, so a frame already received is returned even with a time-out of zero.
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto start = pending_.find('@');
        if (start != std::string::npos) {
            const auto stop = pending_.find('#', start);
            if (stop != std::string::npos) {
                std::string frame = pending_.substr(start, stop - start + 1);
                pending_.erase(0, stop + 1);
                return frame;
            }
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return std::nullopt;
        }
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) > 0) {
            char buf[1024];
            const ssize_t n = read(fd_, buf, sizeof buf);
            if (n > 0) {
                pending_.append(buf, static_cast<std::size_t>(n));
            }
        }
    }
}

std::string PtyPeer::Drain() {
    char buf[1024];
    ssize_t n = 0;
    while ((n = read(fd_, buf, sizeof buf)) > 0) {
        pending_.append(buf, static_cast<std::size_t>(n));
    }
    // Includes what an earlier NextFrame read but did not use.
    std::string all;
    all.swap(pending_);
    return all;
}

UdpPeer::UdpPeer(const std::string& localAddress) {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so the system picks a free one.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, localAddress.c_str(), &a.sin_addr);
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        throw std::runtime_error("cannot bind a UDP socket to " + localAddress);
    }
    const int one = 1;
    // Without this option a send to a broadcast address is refused.
    setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
}

UdpPeer::~UdpPeer() {
    close(fd_);
}

void UdpPeer::SendTo(const std::string& address, std::uint16_t port, const std::string& text) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    if (sendto(fd_, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0) {
        throw std::runtime_error("sendto " + address + " failed");
    }
}

std::optional<UdpPeer::Datagram> UdpPeer::Receive(std::chrono::milliseconds timeout) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0) {
        return std::nullopt;
    }
    char buf[2048];
    sockaddr_in a{};
    socklen_t len = sizeof a;
    const ssize_t n = recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&a), &len);
    if (n < 0) {
        return std::nullopt;
    }
    char host[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &a.sin_addr, host, sizeof host);
    return Datagram{std::string(buf, static_cast<std::size_t>(n)),
                    std::string(host) + ":" + std::to_string(ntohs(a.sin_port))};
}

std::string ComPath(const std::string& configHome, unsigned n) {
    // With an error code a missing link gives an empty path; the other overload would throw.
    std::error_code ec;
    return fs::read_symlink(
               fs::path(configHome) / "lumarix" / "ports" / ("com" + std::to_string(n)), ec)
        .string();
}

}  // namespace simtest
