#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "daemon/CommandSet.h"
#include "daemon/DaemonConfig.h"
#include "daemon/hub/SiteHub.h"
#include "daemon/mqtt/BridgeTopics.h"
#include "daemon/mqtt/DeviceDiscovery.h"
#include "daemon/mqtt/MqttSession.h"

// One switcher of the site on the service's broker connection: the MQTT front end of the hub's
// device. It publishes what the hub reports of the device (its state with labels, locks and the
// active scene, its outputs, and once the state has been read its one discovery message, built
// again only when the names, labels or scenes it shows changed; its availability), retained, only
// what changed, and all of it again after every connection. It hands the commands that arrive
// to the hub one at a time in arrival order as the client "mqtt", so that they respect the
// site's locks and are recorded (never one from a retained message, and only those its list
// accepts). The hub owns the device's link and its retries.
class DeviceBridge : public QObject {
    Q_OBJECT
public:
    // `panelUrl`: the site panel's address for the discovery's configuration_url, or empty.
    DeviceBridge(const BrokerConfig& broker, const DeviceConfig& device, MqttSession& mqtt,
                 SiteHub& hub, std::string panelUrl = {}, QObject* parent = nullptr);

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

    // The automation hub came back: its discovery message once more, even unchanged.
    void Rediscover();
    // A command of the device confirmed or refused after `took`: the latency topic.
    void CommandTook(std::chrono::milliseconds took);
    // A route changed by someone other than this bridge: PREFIX/ID/event.
    void RouteChangedElsewhere(int output, int input, const std::string& by,
                               const std::string& via);

    const std::string& Id() const { return device_.id; }
    CommandSet Commands() const { return commands_; }
    const DeviceTopics& Topics() const { return topics_; }

private:
    struct Pending {
        std::string topic;  // below PREFIX/ID/
        std::string payload;
    };

    void BrokerConnected();
    std::vector<std::string> CommandPatterns() const;
    void MessageArrived(const QString& topic, const QByteArray& payload, bool retained);

    void HubEventArrived(const HubEvent& event);
    // The state and discovery messages of what the hub holds now.
    void Update();
    DiscoveryFacts Facts(const QJsonObject& state) const;
    // Answers every command of the queue as failed: the one running with `running`, the others
    // with `waiting`.
    void AnswerQueue(const std::string& running, const std::string& waiting);

    void RunNext();
    // A change of the site model (a lock, a label): done at once. False for a device command.
    bool RunSiteCommand(const Pending& command);
    void Finish(const Pending& command, const CommandOutcome& outcome);

    // The retained messages of the device now (but the discovery message).
    RetainedMessages Messages() const;
    void Sync();

    DeviceConfig device_;
    DeviceTopics topics_;
    QString commandPrefix_;  // PREFIX/ID/, to pick this device's messages quickly
    CommandSet commands_;
    std::string panelUrl_;
    MqttSession& mqtt_;
    SiteHub& hub_;

    bool stopping_ = false;
    unsigned generation_ = 0;     // answers from the hub to an earlier queue are ignored
    std::string unknownOutputs_;  // said once while they stay the same
    std::optional<DiscoveryFacts> discoveryFacts_;  // what the discovery message shows
    QByteArray discovery_;                          // the message, compressed; empty before
    bool discoveryDue_ = false;                     // to be sent at the next Sync

    std::deque<Pending> queue_;
    bool running_ = false;

    bool online_ = false;
    std::optional<std::string> latency_;            // of the last command, in ms
    std::map<std::string, std::size_t> published_;  // topic to the digest of its payload
};
