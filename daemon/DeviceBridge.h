#pragma once

#include <QJsonObject>
#include <QObject>
#include <QTimer>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "daemon/BridgeTopics.h"
#include "daemon/DaemonConfig.h"
#include "daemon/DeviceLink.h"
#include "daemon/MqttSession.h"

// One switcher on the broker. It owns the device's link and its own broker connection, whose
// last will marks this device offline when the service dies. It publishes the device's state
// and discovery messages retained, only what changed, and all of them again after every
// reconnection; it runs the commands that arrive one at a time in arrival order; and it retries
// a lost device with a growing pause.
class DeviceBridge : public QObject {
    Q_OBJECT
public:
    static constexpr int kFirstRetryMs = 1000;
    static constexpr int kLongestRetryMs = 30000;

    DeviceBridge(const BrokerConfig& broker, const std::optional<std::string>& password,
                 const DeviceConfig& device, DeviceLinkFactory factory, QObject* parent = nullptr);

    // Connects to the broker and opens the device; an error text when that cannot begin.
    std::string Start();
    // Publishes "offline", leaves the broker and closes the link.
    void Stop();

    const std::string& Id() const { return device_.id; }

signals:
    void AvailabilityChanged(bool online);

private:
    struct Pending {
        std::string topic;  // below PREFIX/ID/
        std::string payload;
    };

    void BrokerConnected();
    void BrokerLost(const QString& reason);
    void MessageArrived(const QString& topic, const QByteArray& payload);

    void OpenDevice();
    void DeviceStateRead(const QJsonObject& state);
    void DeviceLost(const std::string& reason);
    void SetOnline(bool online);

    void RunNext();
    void Finish(const Pending& command, const CommandOutcome& outcome);

    void Want(const RetainedMessages& messages);
    void Sync();

    DeviceConfig device_;
    DeviceTopics topics_;
    DeviceLinkFactory factory_;
    MqttSession mqtt_;

    std::unique_ptr<IDeviceLink> link_;
    unsigned generation_ = 0;  // events of an older link are ignored
    bool online_ = false;
    bool stopping_ = false;
    QTimer retry_;
    int retryPauseMs_ = kFirstRetryMs;
    std::string lastLossReason_;
    std::string lastBrokerReason_;
    QJsonObject state_;
    std::string unknownOutputs_;  // said once while they stay the same

    std::deque<Pending> queue_;
    bool running_ = false;

    RetainedMessages wanted_;
    RetainedMessages published_;
};
