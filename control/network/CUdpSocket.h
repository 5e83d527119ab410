#pragma once

#include <QObject>
#include <QUdpSocket>

#include "control/network/CNetConnectPage.h"
#include "control/network/UdpSocket.h"

// The program's one UDP socket. It binds through the system itself, so that a failure reports
// the system's error number, and then lets QUdpSocket deliver datagrams on the user-interface
// thread.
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

    // Bytes of answers the system keeps waiting for the program: every device of a search
    // answers at once, and the page lists up to kMaxDevices of them, each a datagram of up to
    // kMaxDatagram bytes (what the system counts for a short answer, its bookkeeping included,
    // is less than that).
    static constexpr int kWantedReceiveBuffer =
        static_cast<int>(CNetConnectPage::kMaxDevices * CNetConnectPage::kMaxDatagram);
    // What the system granted the open socket (0 when none is open).
    int ReceiveBufferSize() const;

private:
    void ReadPending();

    QUdpSocket socket_;
    ReceiveHandler handler_;
};
