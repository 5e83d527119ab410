#include "control/network/UdpDescriptor.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>

#include "control/network/CNetConnectPage.h"

namespace udpdescriptor {

const int kWantedReceiveBuffer =
    static_cast<int>(CNetConnectPage::kMaxDevices * CNetConnectPage::kMaxDatagram);

namespace {

// Asks for the wanted receive buffer. The system caps a request at net.core.rmem_max; a
// privileged program may go beyond it. A smaller grant is reported: a search with many answers
// may then lose some.
std::string SizeReceiveBuffer(int fd) {
    // The system reports twice what was asked (the rest is its bookkeeping) and counts that.
    const int asked = kWantedReceiveBuffer / 2;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &asked, sizeof asked);
    if (ReceiveBufferOf(fd) < kWantedReceiveBuffer) {
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &asked, sizeof asked);
    }
    const int granted = ReceiveBufferOf(fd);
    if (granted >= kWantedReceiveBuffer) {
        return {};
    }
    return "UDP receive buffer: " + std::to_string(granted) + " bytes granted where " +
           std::to_string(kWantedReceiveBuffer) +
           " were asked for; a search that many devices answer at once may lose answers (raise "
           "net.core.rmem_max)";
}

}  // namespace

int ReceiveBufferOf(int fd) {
    int size = 0;
    socklen_t length = sizeof size;
    return ::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, &length) == 0 ? size : 0;
}

std::uint16_t LocalPort(int fd) {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (fd < 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        return 0;
    }
    return ntohs(local.sin_port);
}

Opened OpenBound(std::uint32_t address, std::uint16_t port) {
    Opened opened;
    opened.fd.Reset(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!opened.fd.Valid()) {
        opened.error = errno;
        return opened;
    }
    opened.warning = SizeReceiveBuffer(opened.fd.Get());
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(address);
    local.sin_port = htons(port);
    if (::bind(opened.fd.Get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        opened.error = errno;
        opened.fd.Reset();
        opened.warning.clear();
    }
    return opened;
}

}  // namespace udpdescriptor
