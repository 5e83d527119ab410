#include "daemon/mqtt/DeviceBridge.h"

#include <QJsonDocument>
#include <QPointer>
#include <utility>

#include "daemon/Log.h"
#include "daemon/hub/SiteDevice.h"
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
                           MqttSession& mqtt, SiteHub& hub, QObject* parent)
    : QObject(parent),
      device_(device),
      topics_(TopicsOf(broker, device, mqtt)),
      commands_(device.commands.value_or(broker.commands)),
      mqtt_(mqtt),
      hub_(hub) {
    connect(&mqtt_, &MqttSession::Connected, this, &DeviceBridge::BrokerConnected);
    connect(&mqtt_, &MqttSession::MessageArrived, this, &DeviceBridge::MessageArrived);
    connect(&hub_.Events(), &HubEvents::Published, this, &DeviceBridge::HubEventArrived);
    wanted_[topics_.Availability()] = "offline";
}

void DeviceBridge::Start() {
    // A bridge that a reload or a new broker section adds to a running hub.
    if (const SiteDevice* device = hub_.Device(device_.id);
        device != nullptr && !device->State().isEmpty()) {
        DeviceStateRead(device->State());
        SetOnline(device->IsOnline());
    }
    if (mqtt_.IsConnected()) {
        BrokerConnected();
    }
}

void DeviceBridge::Stop() {
    if (stopping_) {
        return;
    }
    stopping_ = true;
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
    queue_.push_back(std::move(command));
    RunNext();
}

void DeviceBridge::HubEventArrived(const HubEvent& event) {
    if (stopping_ || event.device != device_.id) {
        return;
    }
    if (event.type == "availability") {
        SetOnline(event.values.value(u"online").toBool());
        Sync();
    } else if (event.type == "state") {
        if (const SiteDevice* device = hub_.Device(device_.id); device != nullptr) {
            DeviceStateRead(device->State());
        }
    }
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
    Sync();
}

void DeviceBridge::SetOnline(bool online) {
    wanted_[topics_.Availability()] = online ? "online" : "offline";
}

void DeviceBridge::AnswerQueue(const std::string& running, const std::string& waiting) {
    // What waited for this device will not run: say so instead of leaving it unanswered.
    ++generation_;
    bool first = running_;
    while (!queue_.empty()) {
        const Pending command = std::move(queue_.front());
        queue_.pop_front();
        Finish(command, {false, std::exchange(first, false) ? running : waiting});
    }
    running_ = false;
}

void DeviceBridge::RunNext() {
    while (!running_ && !queue_.empty()) {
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
        // The broker's access control decides who may publish here; the site records them all
        // as one client.
        const Actor actor{"mqtt", "mqtt", {}, false};
        QPointer<DeviceBridge> self(this);
        const unsigned generation = generation_;
        hub_.Execute(
            actor, device_.id, *parsed.command, [self, generation](const HubResult& result) {
                if (!self || generation != self->generation_ || self->queue_.empty()) {
                    return;
                }
                const Pending done = std::move(self->queue_.front());
                self->queue_.pop_front();
                self->running_ = false;
                self->Finish(done, {result.ok(), result.ok() ? std::string() : result.text});
                self->RunNext();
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
