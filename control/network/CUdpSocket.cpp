#include "control/network/CUdpSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>
#include <QHostAddress>
#include <algorithm>
#include <cerrno>

CUdpSocket::CUdpSocket(QObject* parent) : QObject(parent) {
    connect(&socket_, &QUdpSocket::readyRead, this, &CUdpSocket::ReadPending);
}

int CUdpSocket::Open(std::uint32_t address, std::uint16_t port) {
    Close();
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return errno;
    }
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
