#pragma once

#include <QJsonObject>
#include <QObject>
#include <QTimer>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "daemon/CommandSet.h"
#include "daemon/DaemonConfig.h"
#include "daemon/DeviceLink.h"
#include "daemon/RetryPause.h"
#include "daemon/mqtt/BridgeTopics.h"
#include "daemon/mqtt/MqttSession.h"

// One switcher on the service's broker connection. It owns the device's link; it publishes the
// device's state and, once the state has been read, its discovery messages, retained, only what
// changed, and all of them again after every connection; it runs the commands that arrive one
// at a time in arrival order (never one from a retained message, and only those its list
// accepts); and it retries a lost device with a growing pause.
class DeviceBridge : public QObject {
    Q_OBJECT
public:
    DeviceBridge(const BrokerConfig& broker, const DeviceConfig& device, MqttSession& mqtt,
                 DeviceLinkFactory factory, QObject* parent = nullptr);

    // Opens the device; the broker connection is the session's.
    void Start();
    // Publishes "offline" (when connected) and closes the link; the session keeps the device's
    // subscriptions, so that the broker holds its commands until the service is back.
    void Stop();
    // Stops for good, for a device that the service no longer serves: its subscriptions are
    // taken off the session and its "offline" is published, at the next connection if need be.
    void Leave();

    const std::string& Id() const { return device_.id; }
    bool IsOnline() const { return reach_ == Reach::Online; }

signals:
    void AvailabilityChanged(bool online);

private:
    struct Pending {
        std::string topic;  // below PREFIX/ID/
        std::string payload;
    };
    // Unknown until the first open ended: commands wait for it instead of being refused.
    enum class Reach { Unknown, Online, Offline };

    void BrokerConnected();
    std::vector<std::string> CommandPatterns() const;
    void MessageArrived(const QString& topic, const QByteArray& payload, bool retained);

    void OpenDevice();
    void DeviceStateRead(const QJsonObject& state);
    void DeviceLost(const std::string& reason);
    void SetOnline(bool online);
    // Answers every command of the queue as failed: the one running with `running`, the others
    // with `waiting`.
    void AnswerQueue(const std::string& running, const std::string& waiting);

    void RunNext();
    void Finish(const Pending& command, const CommandOutcome& outcome);

    void Want(const RetainedMessages& messages);
    void Sync();

    DeviceConfig device_;
    DeviceTopics topics_;
    CommandSet commands_;
    MqttSession& mqtt_;
    DeviceLinkFactory factory_;

    std::unique_ptr<IDeviceLink> link_;
    unsigned generation_ = 0;  // events of an older link are ignored
    Reach reach_ = Reach::Unknown;
    bool stopping_ = false;
    QTimer retry_;
    RetryPause pause_;
    std::string lastLossReason_;
    QJsonObject state_;
    std::string unknownOutputs_;  // said once while they stay the same

    std::deque<Pending> queue_;
    bool running_ = false;

    RetainedMessages wanted_;
    RetainedMessages published_;
};
