/*
 * Wraps a QUdpSocket around a descriptor that was bound beforehand. Arriving datagrams raise
 * readyRead, which runs ReadPending, which passes each one to the handler. The calls that need a
 * descriptor test IsOpen first and report false or 0 without one.
 */
#include "control/network/CUdpSocket.h"

#include <sys/socket.h>

#include <QByteArray>
#include <QHostAddress>
#include <QLoggingCategory>
#include <algorithm>
#include <cerrno>

#include "control/network/UdpDescriptor.h"

namespace {

Q_LOGGING_CATEGORY(lcUdp, "lumarix.network.udp", QtWarningMsg)

}  // namespace

CUdpSocket::CUdpSocket(QObject* parent) : QObject(parent) {
    connect(&socket_, &QUdpSocket::readyRead, this, &CUdpSocket::ReadPending);
}

int CUdpSocket::Open(std::uint32_t address, std::uint16_t port) {
    // Reopening drops the old socket first, so after a failed Open none is open.
    Close();
    udpdescriptor::Opened opened = udpdescriptor::OpenBound(address, port);
    if (!opened.fd.Valid()) {
        return opened.error;
    }
    if (!opened.warning.empty()) {
        qCWarning(lcUdp, "%s", opened.warning.c_str());
    }
    const int fd = opened.fd.Get();
    if (!socket_.setSocketDescriptor(fd, QAbstractSocket::BoundState)) {
        return EBADF;
    }
    // Released only once Qt has accepted the descriptor; on the failure path above, opened still
    // owns it. Releasing earlier would leave the descriptor without an owner.
    static_cast<void>(opened.fd.Release());  // the socket owns it now
    return 0;
}

void CUdpSocket::Close() {
    socket_.abort();
}

bool CUdpSocket::IsOpen() const {
    return socket_.state() == QAbstractSocket::BoundState;
}

int CUdpSocket::ReceiveBufferSize() const {
    return IsOpen() ? udpdescriptor::ReceiveBufferOf(static_cast<int>(socket_.socketDescriptor()))
                    : 0;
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
    // IsOpen is tested again each round because the handler may close the socket. The loop drains
    // the queue, since Qt does not signal readyRead again while a datagram is left unread.
    while (IsOpen() && socket_.hasPendingDatagrams()) {
        // The size may be -1, which becomes 0. An empty datagram still has to be read to leave the
        // queue.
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
