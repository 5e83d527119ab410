/*
 * Opens the device's IPv4 sockets and moves datagrams between them and Peer values. Open yields
 * either a complete port or null with the error text set. The caller polls the descriptors from
 * Fds and passes a ready one to Receive; Send uses the unicast socket whichever one the request
 * came in on. Peer holds address and port in host order, so the conversion to and from network
 * order happens here.
 */
#include "sim/UdpPort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr std::size_t kMaxDatagram = 65536;

int BoundSocket(in_addr_t address, std::uint16_t port, bool shared, std::string& error) {
    // Non-blocking, so Receive returns false instead of stalling the poll loop when nothing is
    // waiting.
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return -1;
    }
    const int one = 1;
    // Must be set before bind. It lets several devices share the broadcast address and port; the
    // unicast socket goes without it, so a second device on the same address and port fails to
    // bind.
    if (shared) {
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    }
    // Without this option Linux refuses to send to a broadcast address.
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = address;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        char text[INET_ADDRSTRLEN] = "?";
        inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
        // The message is built before close, which could change errno.
        error =
            "bind " + std::string(text) + ":" + std::to_string(port) + ": " + std::strerror(errno);
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::unique_ptr<UdpPort> UdpPort::Open(const std::string& address, std::uint16_t port,
                                       std::string& error) {
    in_addr a{};
    if (inet_pton(AF_INET, address.c_str(), &a) != 1) {
        error = "not an IPv4 address: " + address;
        return nullptr;
    }
    const int unicast = BoundSocket(a.s_addr, port, false, error);
    if (unicast < 0) {
        return nullptr;
    }
    int broadcast = -1;
    // A socket bound to every address receives broadcasts as well, so it needs no second one.
    if (a.s_addr != htonl(INADDR_ANY)) {
        broadcast = BoundSocket(htonl(INADDR_BROADCAST), port, true, error);
        if (broadcast < 0) {
            // No UdpPort owns the first socket yet, so no destructor would close it.
            close(unicast);
            return nullptr;
        }
    }
    return std::unique_ptr<UdpPort>(new UdpPort(unicast, broadcast, address, port));
}

UdpPort::~UdpPort() {
    close(unicast_);
    if (broadcast_ >= 0) {
        close(broadcast_);
    }
}

std::vector<int> UdpPort::Fds() const {
    if (broadcast_ < 0) {
        return {unicast_};
    }
    return {unicast_, broadcast_};
}

bool UdpPort::Receive(int fd, std::string& data, Peer& from) {
    // The buffer is larger than any IPv4 UDP payload, so recvfrom cuts nothing off; the string
    // then shrinks to the bytes received.
    data.resize(kMaxDatagram);
    sockaddr_in a{};
    socklen_t len = sizeof a;
    const ssize_t n =
        recvfrom(fd, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&a), &len);
    // A datagram without payload gives 0 and is reported like an error, with data emptied and from
    // left as it was.
    if (n <= 0) {
        data.clear();
        return false;
    }
    data.resize(static_cast<std::size_t>(n));
    from = Peer::Udp(ntohl(a.sin_addr.s_addr), ntohs(a.sin_port));
    return true;
}

bool UdpPort::Send(const Peer& to, std::string_view text, std::string& error) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(to.port);
    a.sin_addr.s_addr = htonl(to.address);
    // Sending from the unicast socket makes the device's own address the source, even for an
    // answer to a broadcast.
    if (sendto(unicast_, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&a),
               sizeof a) < 0) {
        error = "udp send to " + to.Describe() + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

std::string UdpPort::Describe() const {
    return address_ + ":" + std::to_string(port_) +
           (broadcast_ >= 0 ? " and the broadcast address" : "");
}
