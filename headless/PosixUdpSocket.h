#pragma once

#include <QObject>
#include <QPointer>
#include <QSocketNotifier>

#include "common/serial/UniqueFd.h"
#include "control/network/UdpSocket.h"

// The UDP socket of the programs without a window: the system's socket calls, read when Qt
// Core's event loop sees it readable, so that a short-lived lumarixctl loads no network library.
// Each readable wake reads every waiting datagram (recvfrom until it would block) and hands each
// on whole, with its sender.
class PosixUdpSocket : public QObject, public IUdpSocket {
    Q_OBJECT
public:
    explicit PosixUdpSocket(QObject* parent = nullptr);
    ~PosixUdpSocket() override;

    int Open(std::uint32_t address, std::uint16_t port) override;
    void Close() override;
    bool IsOpen() const override { return fd_.Valid(); }
    bool SetBroadcast(bool on) override;
    bool SendTo(std::string_view datagram, std::uint32_t address, std::uint16_t port) override;
    void SetReceiveHandler(ReceiveHandler handler) override;

    std::uint16_t LocalPort() const;

private:
    void ReadPending();

    UniqueFd fd_;
    QPointer<QSocketNotifier> notifier_;  // a child: a handler may close the socket mid-wake
    ReceiveHandler handler_;
};
