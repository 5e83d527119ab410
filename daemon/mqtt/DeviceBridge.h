#pragma once

#include <QJsonObject>
#include <QObject>
#include <deque>
#include <string>
#include <vector>

#include "daemon/CommandSet.h"
#include "daemon/DaemonConfig.h"
#include "daemon/hub/SiteHub.h"
#include "daemon/mqtt/BridgeTopics.h"
#include "daemon/mqtt/MqttSession.h"

// One switcher of the site on the service's broker connection: the MQTT front end of the hub's
// device. It publishes what the hub reports of the device (its state and, once the state has
// been read, its discovery messages, retained, only what changed, and all of them again after
// every connection; its availability), and hands the commands that arrive to the hub one at a
// time in arrival order as the client "mqtt", so that they respect the site's locks and are
// recorded (never one from a retained message, and only those its list accepts). The hub owns
// the device's link and its retries.
class DeviceBridge : public QObject {
    Q_OBJECT
public:
    DeviceBridge(const BrokerConfig& broker, const DeviceConfig& device, MqttSession& mqtt,
                 SiteHub& hub, QObject* parent = nullptr);

    // Publishes what the hub knows of the device so far, and follows it; the broker connection
    // is the session's.
    void Start();
    // Publishes "offline" (when connected) and answers the commands that wait; the session
    // keeps the device's subscriptions, so that the broker holds its commands until the service
    // is back.
    void Stop();
    // Stops for good, for a device that the service no longer bridges: its subscriptions are
    // taken off the session and its "offline" is published, at the next connection if need be.
    void Leave();

    const std::string& Id() const { return device_.id; }

private:
    struct Pending {
        std::string topic;  // below PREFIX/ID/
        std::string payload;
    };

    void BrokerConnected();
    std::vector<std::string> CommandPatterns() const;
    void MessageArrived(const QString& topic, const QByteArray& payload, bool retained);

    void HubEventArrived(const HubEvent& event);
    void DeviceStateRead(const QJsonObject& state);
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
    SiteHub& hub_;

    bool stopping_ = false;
    unsigned generation_ = 0;  // answers from the hub to an earlier queue are ignored
    QJsonObject state_;
    std::string unknownOutputs_;  // said once while they stay the same

    std::deque<Pending> queue_;
    bool running_ = false;

    RetainedMessages wanted_;
    RetainedMessages published_;
};
