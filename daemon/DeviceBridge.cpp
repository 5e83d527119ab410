/*
 * Carries one device's state to its MQTT topics and the commands sent there back to its link.
 * Device and broker events meet in two maps: wanted_ holds what each retained topic should say,
 * published_ what the session accepted since the last connect, and Sync sends the difference.
 * Commands pass through queue_, where the running one stays at the front until its outcome
 * arrives. Opening, losing or stopping a link raises generation_, which mutes the callbacks of the
 * link before. Stop is final, since stopping_ is never cleared.
 */
#include "daemon/DeviceBridge.h"

#include <QJsonDocument>

#include "daemon/CommandPayload.h"
#include "daemon/Log.h"

namespace {

// An MQTT broker drops the older of two connections that share a client id, so each device gets
// its own: "hub" and device "sw1" give "hub-sw1". The will uses the same availability topic that
// SetOnline and Stop write.
MqttSession::Settings SessionSettings(const BrokerConfig& broker,
                                      const std::optional<std::string>& password,
                                      const DeviceTopics& topics) {
    return {
        .host = broker.host,
        .port = broker.port,
        .clientId = broker.clientId + "-" + topics.id,
        .user = broker.user,
        .password = password,
        .tls = broker.tls,
        .caFile = broker.caFile,
        .willTopic = topics.Availability(),
        .willPayload = "offline",
    };
}

DeviceTopics TopicsOf(const BrokerConfig& broker, const DeviceConfig& device) {
    return {broker.topicPrefix + "/" + device.id, broker.discoveryPrefix, device.id};
}

}  // namespace

// topics_ must be declared before mqtt_, because the session's settings are built from it. Nothing
// connects until Start.
DeviceBridge::DeviceBridge(const BrokerConfig& broker, const std::optional<std::string>& password,
                           const DeviceConfig& device, DeviceLinkFactory factory, QObject* parent)
    : QObject(parent),
      device_(device),
      topics_(TopicsOf(broker, device)),
      factory_(std::move(factory)),
      mqtt_(SessionSettings(broker, password, topics_)) {
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, &DeviceBridge::OpenDevice);
    connect(&mqtt_, &MqttSession::Connected, this, &DeviceBridge::BrokerConnected);
    connect(&mqtt_, &MqttSession::Disconnected, this, &DeviceBridge::BrokerLost);
    connect(&mqtt_, &MqttSession::MessageArrived, this, &DeviceBridge::MessageArrived);
    // Until the first state is read, a broker connection publishes the device as offline and under
    // its id; DeviceStateRead replaces both.
    wanted_[topics_.Availability()] = "offline";
    Want(DiscoveryMessages(topics_, device_.id));
}

std::string DeviceBridge::Start() {
    const std::string error = mqtt_.Start();
    if (!error.empty()) {
        return error;
    }
    OpenDevice();
    return {};
}

void DeviceBridge::Stop() {
    if (stopping_) {
        return;
    }
    stopping_ = true;
    retry_.stop();
    // Raised before the link is destroyed, so a callback that still fires is ignored.
    ++generation_;
    link_.reset();
    wanted_[topics_.Availability()] = "offline";
    // Has to come before the session stops: a broker discards the last will on a normal
    // disconnect, so "offline" must be published here.
    Sync();
    mqtt_.Stop();
}

void DeviceBridge::BrokerConnected() {
    LogLine(LogLevel::Info, device_.id + ": connected to the broker");
    // Forgotten on success, so the same cause is logged again after the next loss.
    lastBrokerReason_.clear();
    // A restarted broker may have lost every retained message: publish them all again.
    published_.clear();
    for (const char* pattern : kCommandTopics) {
        mqtt_.Subscribe(topics_.base + "/" + pattern);
    }
    Sync();
}

void DeviceBridge::BrokerLost(const QString& reason) {
    // Said once per cause, not at every attempt.
    if (reason.toStdString() != lastBrokerReason_) {
        lastBrokerReason_ = reason.toStdString();
        LogLine(LogLevel::Warning,
                device_.id + ": no broker connection (" + lastBrokerReason_ + "), trying again");
    }
}

void DeviceBridge::MessageArrived(const QString& topic, const QByteArray& payload) {
    // The slash keeps ids apart that begin alike: with base "av/sw1", "av/sw1/x" yields "x", while
    // "av/sw10/x" does not match.
    const std::string prefix = topics_.base + "/";
    std::string full = topic.toStdString();
    if (stopping_ || full.rfind(prefix, 0) != 0) {
        return;
    }
    Pending command{full.substr(prefix.size()), payload.toStdString()};
    // Refused at once rather than queued, so no stale command runs when the device returns. It
    // also keeps queue_ empty while offline.
    if (!online_) {
        Finish(command, {false, "the device is offline"});
        return;
    }
    queue_.push_back(std::move(command));
    RunNext();
}

void DeviceBridge::OpenDevice() {
    if (stopping_) {
        return;
    }
    // Taken before the link is made: the new link's events carry this number, and those of the one
    // it replaces no longer match.
    const unsigned generation = ++generation_;
    IDeviceLink::Events events{
        .stateRead =
            [this, generation](const QJsonObject& state) {
                if (generation == generation_) {
                    DeviceStateRead(state);
                }
            },
        .lost =
            [this, generation](const std::string& reason) {
                if (generation == generation_) {
                    DeviceLost(reason);
                }
            },
    };
    // The previous link ends here, outside any of its own calls.
    link_ = factory_(device_.link, std::move(events));
    link_->Open();
}

void DeviceBridge::DeviceStateRead(const QJsonObject& state) {
    state_ = state;
    if (const std::string unknown = UnknownOutputs(state_); unknown != unknownOutputs_) {
        unknownOutputs_ = unknown;
        if (!unknown.empty()) {
            LogLine(LogLevel::Warning, device_.id +
                                           ": the device reports an input outside 1 to 8 "
                                           "for output(s) " +
                                           unknown + "; published as " + kUnknownInput);
        }
    }
    Want(StateMessages(topics_, state_));
    const QString name = state_.value(u"name").toString();
    Want(DiscoveryMessages(topics_, name.isEmpty() ? device_.id : name.toStdString()));
    SetOnline(true);
    Sync();
}

// Runs inside a call of the link, so link_ is left in place here and replaced later by OpenDevice
// from the timer.
void DeviceBridge::DeviceLost(const std::string& reason) {
    ++generation_;  // nothing more from this link; the retry timer replaces it
    if (reason != lastLossReason_ || online_) {
        LogLine(LogLevel::Warning, device_.id + ": " + device_.link + ": " + reason +
                                       "; trying again in " + std::to_string(retryPauseMs_ / 1000) +
                                       " s");
        lastLossReason_ = reason;
    }
    SetOnline(false);
    // What waited for this device will not run: say so instead of leaving it unanswered.
    while (!queue_.empty()) {
        const Pending command = std::move(queue_.front());
        queue_.pop_front();
        Finish(command, {false, "the device went offline: " + reason});
    }
    // The command in flight was answered by the loop above, and its own callback now fails the
    // generation test, so the flag has to be cleared here.
    running_ = false;
    Sync();
    // Waits with the current pause, the one just logged, then doubles it: 1, 2, 4, 8, 16, then 30
    // s, where it stays until SetOnline(true) sets it back to 1 s.
    retry_.start(retryPauseMs_);
    retryPauseMs_ = std::min(retryPauseMs_ * 2, kLongestRetryMs);
}

// Changes only wanted_; the callers follow with Sync to send it.
void DeviceBridge::SetOnline(bool online) {
    if (online == online_) {
        return;
    }
    online_ = online;
    if (online) {
        retryPauseMs_ = kFirstRetryMs;
        lastLossReason_.clear();
        LogLine(LogLevel::Info, device_.id + ": online (" + device_.link + ")");
    }
    wanted_[topics_.Availability()] = online ? "online" : "offline";
    emit AvailabilityChanged(online);
}

void DeviceBridge::RunNext() {
    while (!running_ && !queue_.empty() && online_) {
        const Pending command = queue_.front();
        // Parsed when its turn comes, not on arrival, so it is checked against the state the
        // commands before it left behind.
        const ParsedCommand parsed = ParseCommand(command.topic, command.payload, state_);
        if (!parsed.command) {
            queue_.pop_front();
            Finish(command, {false, parsed.error});
            continue;
        }
        running_ = true;
        const unsigned generation = generation_;
        link_->Execute(*parsed.command, [this, generation](const CommandOutcome& outcome) {
            // A changed generation means DeviceLost has already answered this command, or the
            // bridge has stopped.
            if (generation != generation_ || queue_.empty()) {
                return;
            }
            const Pending done = std::move(queue_.front());
            queue_.pop_front();
            running_ = false;
            Finish(done, outcome);
            RunNext();
        });
    }
}

void DeviceBridge::Finish(const Pending& command, const CommandOutcome& outcome) {
    // What was refused is anything a client sent, and even an accepted payload may be long: none
    // is echoed or logged whole.
    const auto echo = [&outcome](const std::string& text) {
        return outcome.ok && text.size() <= kOutsideTextBytes ? text : OutsideText(text);
    };
    const std::string topic = echo(command.topic);
    const std::string payload = echo(command.payload);
    QJsonObject result{
        {QStringLiteral("command"), QString::fromStdString(topic)},
        {QStringLiteral("payload"), QString::fromStdString(payload)},
        {QStringLiteral("ok"), outcome.ok},
    };
    if (!outcome.ok) {
        const std::string failure = OutsideText(outcome.failure, 4 * kOutsideTextBytes);
        result[u"error"] = QString::fromStdString(failure);
        LogLine(LogLevel::Warning,
                device_.id + ": " + topic + " \"" + payload + "\" failed: " + failure);
    }
    // Not retained: a later subscriber would otherwise take an old result for a new one.
    mqtt_.Publish(topics_.Result(),
                  QJsonDocument(result).toJson(QJsonDocument::Compact).toStdString(), false);
}

void DeviceBridge::Want(const RetainedMessages& messages) {
    for (const auto& [topic, payload] : messages) {
        wanted_[topic] = payload;
    }
}

void DeviceBridge::Sync() {
    for (const auto& [topic, payload] : wanted_) {
        const auto it = published_.find(topic);
        // Noted as published only when the session accepted it, so a failed message is tried again
        // at the next Sync, at the latest after reconnecting.
        if ((it == published_.end() || it->second != payload) &&
            mqtt_.Publish(topic, payload, true)) {
            published_[topic] = payload;
        }
    }
}
