#include "headless/PosixUdpSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <QLoggingCategory>
#include <array>
#include <cerrno>

#include "control/network/UdpDescriptor.h"

namespace {

Q_LOGGING_CATEGORY(lcUdp, "lumarix.network.udp", QtWarningMsg)

// The largest datagram IPv4 carries: nothing that arrives is cut short.
constexpr std::size_t kLargestDatagram = 65535;

}  // namespace

PosixUdpSocket::PosixUdpSocket(QObject* parent) : QObject(parent) {}

PosixUdpSocket::~PosixUdpSocket() = default;

int PosixUdpSocket::Open(std::uint32_t address, std::uint16_t port) {
    Close();
    udpdescriptor::Opened opened = udpdescriptor::OpenBound(address, port);
    if (!opened.fd.Valid()) {
        return opened.error;
    }
    if (!opened.warning.empty()) {
        qCWarning(lcUdp, "%s", opened.warning.c_str());
    }
    fd_ = std::move(opened.fd);
    notifier_ = new QSocketNotifier(fd_.Get(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &PosixUdpSocket::ReadPending);
    return 0;
}

void PosixUdpSocket::Close() {
    // Off before the descriptor goes, so that the loop never watches a stale one; deleted later,
    // since Close may run inside the notifier's own signal.
    if (notifier_) {
        notifier_->setEnabled(false);
        notifier_->deleteLater();
        notifier_ = nullptr;
    }
    fd_.Reset();
}

bool PosixUdpSocket::SetBroadcast(bool on) {
    const int value = on ? 1 : 0;
    return IsOpen() && ::setsockopt(fd_.Get(), SOL_SOCKET, SO_BROADCAST, &value, sizeof value) == 0;
}

bool PosixUdpSocket::SendTo(std::string_view datagram, std::uint32_t address, std::uint16_t port) {
    if (!IsOpen()) {
        return false;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(address);
    to.sin_port = htons(port);
    ssize_t sent = 0;
    do {
        sent = ::sendto(fd_.Get(), datagram.data(), datagram.size(), 0,
                        reinterpret_cast<const sockaddr*>(&to), sizeof to);
    } while (sent < 0 && errno == EINTR);
    return sent >= 0;
}

void PosixUdpSocket::SetReceiveHandler(ReceiveHandler handler) {
    handler_ = std::move(handler);
}

std::uint16_t PosixUdpSocket::LocalPort() const {
    return udpdescriptor::LocalPort(fd_.Get());
}

void PosixUdpSocket::ReadPending() {
    // On the stack: a handler that runs the event loop again gets a buffer of its own.
    std::array<char, kLargestDatagram> buffer;
    while (IsOpen()) {
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t count = ::recvfrom(fd_.Get(), buffer.data(), buffer.size(), 0,
                                         reinterpret_cast<sockaddr*>(&from), &length);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            // EAGAIN: all read. Anything else (an ICMP error the system queued for an earlier
            // send) ends this wake too: the notifier is level-triggered, so a datagram still
            // waiting wakes the loop again at once.
            return;
        }
        if (handler_) {
            const auto handler = handler_;  // the handler may replace itself or close the socket
            handler(std::string_view(buffer.data(), static_cast<std::size_t>(count)),
                    ntohl(from.sin_addr.s_addr), ntohs(from.sin_port));
        }
    }
}
