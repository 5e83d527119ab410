#pragma once

#include <QObject>
#include <QTimer>
#include <memory>
#include <string>
#include <string_view>

#include "daemon/DeviceLink.h"
#include "headless/DeviceSession.h"
#include "headless/SharedUdpSocket.h"

// The bridge's device link on the headless device session that lumarixctl uses too: the same
// link syntax, frames, waits, challenge answers and state JSON. The change stamp is polled once
// a second on either kind of link, between commands; a poll that fails (no answer within the
// pages' wait, or a link that broke) means the device is lost.
class HeadlessDeviceLink : public QObject, public IDeviceLink {
    Q_OBJECT
public:
    static constexpr int kPollMs = 1000;

    // Over UDP the link sends from `udp` when given, else from a socket of its own.
    HeadlessDeviceLink(const std::string& link, Events events,
                       std::shared_ptr<SharedUdpSocket> udp = {});
    ~HeadlessDeviceLink() override;

    void Open() override;
    void Execute(const DeviceCommand& command,
                 std::function<void(const CommandOutcome&)> done) override;
    std::uint64_t PollFailures() const override { return pollFailures_; }

    // For the configuration: empty when `link` is usable, else why not.
    static std::string CheckLink(std::string_view link);
    // The links it makes share one UDP socket: the event loop watches one descriptor for all.
    static DeviceLinkFactory Factory();

private:
    void Lost(const std::string& reason);
    void Poll();
    void PublishState();

    std::string linkText_;
    Events events_;
    DeviceSession session_;
    QTimer poll_;
    bool polling_ = false;
    bool lost_ = false;
    std::uint64_t pollFailures_ = 0;
};
