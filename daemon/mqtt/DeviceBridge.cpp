#include "daemon/mqtt/DeviceBridge.h"

#include <QJsonDocument>
#include <utility>

#include "daemon/Log.h"
#include "daemon/mqtt/CommandPayload.h"

namespace {

DeviceTopics TopicsOf(const BrokerConfig& broker, const DeviceConfig& device,
                      const MqttSession& mqtt) {
    return {broker.topicPrefix + "/" + device.id, broker.discoveryPrefix, device.id,
            mqtt.Configured().willTopic};
}

// A device name as the hub shows it: the device pads it to 16 characters.
std::string Unpadded(const QString& name) {
    return name.trimmed().toStdString();
}

}  // namespace

DeviceBridge::DeviceBridge(const BrokerConfig& broker, const DeviceConfig& device,
                           MqttSession& mqtt, DeviceLinkFactory factory, QObject* parent)
    : QObject(parent),
      device_(device),
      topics_(TopicsOf(broker, device, mqtt)),
      commands_(device.commands.value_or(broker.commands)),
      mqtt_(mqtt),
      factory_(std::move(factory)) {
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, &DeviceBridge::OpenDevice);
    connect(&mqtt_, &MqttSession::Connected, this, &DeviceBridge::BrokerConnected);
    connect(&mqtt_, &MqttSession::MessageArrived, this, &DeviceBridge::MessageArrived);
    wanted_[topics_.Availability()] = "offline";
}

void DeviceBridge::Start() {
    if (mqtt_.IsConnected()) {
        BrokerConnected();  // a bridge that a reload added to a running session
    }
    OpenDevice();
}

void DeviceBridge::Stop() {
    if (stopping_) {
        return;
    }
    stopping_ = true;
    retry_.stop();
    ++generation_;
    link_.reset();
    // The broker has delivered these for good and will not send them again.
    AnswerQueue(
        "stopped by the service's end or a reload while the device carried it out: "
        "whether it took effect is unknown",
        "stopped by the service's end or a reload before it ran: send it again");
    wanted_[topics_.Availability()] = "offline";
    Sync();
}

void DeviceBridge::Leave() {
    Stop();
    mqtt_.Unsubscribe(CommandPatterns());
    if (const auto it = published_.find(topics_.Availability());
        it == published_.end() || it->second != "offline") {
        mqtt_.PublishKept(topics_.Availability(), "offline", true);
    }
}

std::vector<std::string> DeviceBridge::CommandPatterns() const {
    std::vector<std::string> patterns;
    for (const char* pattern : kCommandTopics) {
        patterns.push_back(topics_.base + "/" + pattern);
    }
    return patterns;
}

void DeviceBridge::BrokerConnected() {
    // A restarted broker may have lost every retained message: publish them all again.
    published_.clear();
    mqtt_.Subscribe(CommandPatterns());
    Sync();
}

void DeviceBridge::MessageArrived(const QString& topic, const QByteArray& payload, bool retained) {
    const std::string prefix = topics_.base + "/";
    std::string full = topic.toStdString();
    if (stopping_ || full.rfind(prefix, 0) != 0) {
        return;
    }
    Pending command{full.substr(prefix.size()), payload.toStdString()};
    if (retained) {
        // A retained command would run again for every new subscription of anyone's.
        Finish(command, {false,
                         "a retained message is never taken as a command: publish it "
                         "without the retain flag"});
        return;
    }
    if (reach_ == Reach::Offline) {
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
    const std::string name = Unpadded(state_.value(u"name").toString());
    Want(DiscoveryMessages(topics_, name.empty() ? device_.id : name, commands_));
    SetOnline(true);
    Sync();
}

void DeviceBridge::DeviceLost(const std::string& reason) {
    ++generation_;  // nothing more from this link; the retry timer replaces it
    const int pause = pause_.Next();
    if (reason != lastLossReason_ || reach_ == Reach::Online) {
        LogLine(LogLevel::Warning, device_.id + ": " + device_.link + ": " + reason +
                                       "; trying again in " + std::to_string(pause / 1000) + " s");
        lastLossReason_ = reason;
    }
    SetOnline(false);
    AnswerQueue("the device went offline: " + reason, "the device went offline: " + reason);
    Sync();
    retry_.start(pause);
}

void DeviceBridge::AnswerQueue(const std::string& running, const std::string& waiting) {
    // What waited for this device will not run: say so instead of leaving it unanswered.
    bool first = running_;
    while (!queue_.empty()) {
        const Pending command = std::move(queue_.front());
        queue_.pop_front();
        Finish(command, {false, std::exchange(first, false) ? running : waiting});
    }
    running_ = false;
}

void DeviceBridge::SetOnline(bool online) {
    const Reach reach = online ? Reach::Online : Reach::Offline;
    if (reach == reach_) {
        return;
    }
    const bool was = reach_ == Reach::Online;
    reach_ = reach;
    if (online) {
        pause_.Reset();
        lastLossReason_.clear();
        LogLine(LogLevel::Info, device_.id + ": online (" + device_.link + ")");
    }
    wanted_[topics_.Availability()] = online ? "online" : "offline";
    if (was != online) {
        emit AvailabilityChanged(online);
    }
}

void DeviceBridge::RunNext() {
    while (!running_ && !queue_.empty() && reach_ == Reach::Online) {
        const Pending command = queue_.front();
        const ParsedCommand parsed = ParseCommand(command.topic, command.payload, state_);
        if (!parsed.command || !Accepts(commands_, parsed.command->kind)) {
            queue_.pop_front();
            Finish(command,
                   {false, parsed.command ? "'" + std::string(CommandWord(parsed.command->kind)) +
                                                "' is not among the commands this "
                                                "bridge accepts (commands = in its "
                                                "configuration)"
                                          : parsed.error});
            continue;
        }
        running_ = true;
        const unsigned generation = generation_;
        link_->Execute(*parsed.command, [this, generation](const CommandOutcome& outcome) {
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
    mqtt_.PublishKept(topics_.Result(),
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
        if ((it == published_.end() || it->second != payload) &&
            mqtt_.Publish(topic, payload, true)) {
            published_[topic] = payload;
        }
    }
}
