#pragma once

#include <QObject>
#include <QUdpSocket>

#include "control/network/UdpSocket.h"

// The window's one UDP socket. It binds through udpdescriptor, and then lets QUdpSocket deliver
// datagrams on the user-interface thread.
class CUdpSocket : public QObject, public IUdpSocket {
    Q_OBJECT
public:
    explicit CUdpSocket(QObject* parent = nullptr);

    int Open(std::uint32_t address, std::uint16_t port) override;
    void Close() override;
    bool IsOpen() const override;
    bool SetBroadcast(bool on) override;
    bool SendTo(std::string_view datagram, std::uint32_t address, std::uint16_t port) override;
    void SetReceiveHandler(ReceiveHandler handler) override;

    std::uint16_t LocalPort() const { return socket_.localPort(); }

    // What the system granted the open socket (0 when none is open).
    int ReceiveBufferSize() const;

private:
    void ReadPending();

    QUdpSocket socket_;
    ReceiveHandler handler_;
};
