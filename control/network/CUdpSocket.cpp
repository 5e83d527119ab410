#include "control/network/CUdpSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>
#include <QHostAddress>
#include <QLoggingCategory>
#include <algorithm>
#include <cerrno>

namespace {

Q_LOGGING_CATEGORY(lcUdp, "lumarix.network.udp", QtWarningMsg)

int ReceiveBufferOf(int fd) {
    int size = 0;
    socklen_t length = sizeof size;
    return ::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, &length) == 0 ? size : 0;
}

// Asks for the wanted receive buffer. The system caps a request at net.core.rmem_max; a
// privileged program may go beyond it. A smaller grant is logged: a search with many answers
// may then lose some.
void SizeReceiveBuffer(int fd) {
    const int wanted = CUdpSocket::kWantedReceiveBuffer;
    // The system reports twice what was asked (the rest is its bookkeeping) and counts that.
    const int asked = wanted / 2;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &asked, sizeof asked);
    if (ReceiveBufferOf(fd) < wanted) {
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &asked, sizeof asked);
    }
    const int granted = ReceiveBufferOf(fd);
    if (granted < wanted) {
        qCWarning(lcUdp,
                  "UDP receive buffer: %d bytes granted where %d were asked for; a search that "
                  "many devices answer at once may lose answers (raise net.core.rmem_max)",
                  granted, wanted);
    }
}

}  // namespace

CUdpSocket::CUdpSocket(QObject* parent) : QObject(parent) {
    connect(&socket_, &QUdpSocket::readyRead, this, &CUdpSocket::ReadPending);
}

int CUdpSocket::Open(std::uint32_t address, std::uint16_t port) {
    Close();
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return errno;
    }
    SizeReceiveBuffer(fd);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(address);
    local.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        const int error = errno;
        ::close(fd);
        return error;
    }
    if (!socket_.setSocketDescriptor(fd, QAbstractSocket::BoundState)) {
        ::close(fd);
        return EBADF;
    }
    return 0;
}

void CUdpSocket::Close() {
    socket_.abort();
}

bool CUdpSocket::IsOpen() const {
    return socket_.state() == QAbstractSocket::BoundState;
}

int CUdpSocket::ReceiveBufferSize() const {
    return IsOpen() ? ReceiveBufferOf(static_cast<int>(socket_.socketDescriptor())) : 0;
}

bool CUdpSocket::SetBroadcast(bool on) {
    const int value = on ? 1 : 0;
    return IsOpen() && ::setsockopt(static_cast<int>(socket_.socketDescriptor()), SOL_SOCKET,
                                    SO_BROADCAST, &value, sizeof value) == 0;
}

bool CUdpSocket::SendTo(std::string_view datagram, std::uint32_t address, std::uint16_t port) {
    // QUdpSocket would bind a socket of its own for a send without one.
    return IsOpen() && socket_.writeDatagram(datagram.data(), static_cast<qint64>(datagram.size()),
                                             QHostAddress(address), port) >= 0;
}

void CUdpSocket::SetReceiveHandler(ReceiveHandler handler) {
    handler_ = std::move(handler);
}

void CUdpSocket::ReadPending() {
    while (IsOpen() && socket_.hasPendingDatagrams()) {
        QByteArray data(static_cast<qsizetype>(std::max<qint64>(socket_.pendingDatagramSize(), 0)),
                        Qt::Uninitialized);
        QHostAddress sender;
        quint16 port = 0;
        const qint64 count = socket_.readDatagram(data.data(), data.size(), &sender, &port);
        if (count < 0) {
            break;  // a receive error; readyRead comes again with the next datagram
        }
        if (handler_) {
            const auto handler = handler_;  // the handler may replace itself
            handler(std::string_view(data.constData(), static_cast<std::size_t>(count)),
                    sender.toIPv4Address(), port);
        }
    }
}
