#include "daemon/mqtt/DeviceBridge.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <utility>

#include "daemon/Log.h"
#include "daemon/hub/SiteDevice.h"
#include "daemon/mqtt/CommandPayload.h"

namespace {

// What the broker holds of a topic, told apart from what the bridge wants there.
std::size_t Digest(const std::string& payload) {
    return std::hash<std::string>{}(payload);
}

// A device name as the hub shows it: the device pads it to 16 characters.
std::string Unpadded(const QString& name) {
    return name.trimmed().toStdString();
}

}  // namespace

DeviceBridge::DeviceBridge(const BrokerConfig& broker, const DeviceConfig& device,
                           MqttSession& mqtt, SiteHub& hub, std::string panelUrl, QObject* parent)
    : QObject(parent),
      device_(device),
      topics_(DeviceTopics::Of(broker.topicPrefix, broker.discoveryPrefix, device.id)),
      commandPrefix_(QString::fromStdString(topics_.base + "/")),
      commands_(device.commands.value_or(broker.commands)),
      panelUrl_(std::move(panelUrl)),
      mqtt_(mqtt),
      hub_(hub) {
    connect(&mqtt_, &MqttSession::Connected, this, &DeviceBridge::BrokerConnected);
    connect(&mqtt_, &MqttSession::MessageArrived, this, &DeviceBridge::MessageArrived);
    connect(&hub_.Events(), &HubEvents::Published, this, &DeviceBridge::HubEventArrived);
}

void DeviceBridge::Start() {
    // A bridge that a reload or a new broker section adds to a running hub.
    if (const SiteDevice* device = hub_.Device(device_.id); device != nullptr) {
        online_ = device->IsOnline();
        Update();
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
    Sync();  // offline
}

void DeviceBridge::Leave() {
    Stop();
    mqtt_.Unsubscribe(CommandPatterns());
    if (const auto it = published_.find(topics_.Availability());
        it == published_.end() || it->second != Digest("offline")) {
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
    discoveryDue_ = !discovery_.isEmpty();
    mqtt_.Subscribe(CommandPatterns());
    Sync();
}

void DeviceBridge::MessageArrived(const QString& topic, const QByteArray& payload, bool retained) {
    if (stopping_ || !topic.startsWith(commandPrefix_)) {
        return;
    }
    Pending command{topic.sliced(commandPrefix_.size()).toStdString(), payload.toStdString()};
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
    // Scenes concern every device: one of them may be this device's active scene now.
    if (stopping_ || (event.device != device_.id && event.type != "scenes")) {
        return;
    }
    if (event.type == "availability") {
        online_ = event.values.value(u"online").toBool();
    }
    if (event.type == "firmware") {
        mqtt_.Publish(topics_.Firmware(), CompactJson(event.values), false);
        return;
    }
    if (event.type != "history") {
        Update();
    }
}

void DeviceBridge::Update() {
    const SiteDevice* device = hub_.Device(device_.id);
    if (device == nullptr || device->State().isEmpty()) {
        Sync();  // the availability alone until the first state read
        return;
    }
    const QJsonObject state = device->State();
    if (const std::string unknown = UnknownOutputs(state); unknown != unknownOutputs_) {
        unknownOutputs_ = unknown;
        if (!unknown.empty()) {
            LogLine(LogLevel::Warning, device_.id +
                                           ": the device reports an input outside 1 to 8 "
                                           "for output(s) " +
                                           unknown + "; published as " + kUnknownInput);
        }
    }
    // Built again only when what it shows changed: names, labels, scenes, the MAC.
    DiscoveryFacts facts = Facts(state);
    if (!discoveryFacts_ || *discoveryFacts_ != facts) {
        const std::string message =
            BuildDiscovery(topics_, facts, discoveryFacts_ ? &*discoveryFacts_ : nullptr);
        // Kept compressed: a tenth of its size, and quickly sent again when the hub asks.
        discovery_ = qCompress(QByteArray::fromStdString(message), 1);
        discovery_.squeeze();  // qCompress leaves room for the whole message: 19 kB, not 2
        discoveryFacts_ = std::move(facts);
        discoveryDue_ = true;
    }
    Sync();
}

DiscoveryFacts DeviceBridge::Facts(const QJsonObject& state) const {
    const SiteModel& model = hub_.Model();
    DiscoveryFacts facts;
    const SiteDeviceState* site = model.Device(device_.id);
    const std::string own = Unpadded(state.value(u"name").toString());
    facts.name = site != nullptr && !site->displayName.empty() ? site->displayName
                 : !own.empty()                                ? own
                                                               : device_.id;
    for (int n = 1; n <= 8; ++n) {
        const auto i = static_cast<std::size_t>(n - 1);
        facts.inputs[i] = model.Label(device_.id, PortKind::Input, n);
        facts.outputs[i] = model.Label(device_.id, PortKind::Output, n);
    }
    for (const auto& [name, scene] : model.State().scenes) {
        if (std::any_of(scene.routes.begin(), scene.routes.end(),
                        [this](const Route& r) { return r.device == device_.id; })) {
            facts.scenes.push_back(name);
        }
    }
    const std::string mac =
        state.value(u"network").toObject().value(u"mac").toString().toStdString();
    facts.mac = mac == "00:00:00:00:00:00" ? std::string() : mac;
    facts.configurationUrl = panelUrl_;
    facts.accepted = commands_;
    return facts;
}

void DeviceBridge::Rediscover() {
    if (!stopping_) {
        discoveryDue_ = !discovery_.isEmpty();
        Sync();
    }
}

void DeviceBridge::CommandTook(std::chrono::milliseconds took) {
    if (!stopping_) {
        latency_ = std::to_string(took.count());
        Sync();
    }
}

void DeviceBridge::RouteChangedElsewhere(int output, int input, const std::string& by,
                                         const std::string& via) {
    const QJsonObject event{{QStringLiteral("event_type"), QStringLiteral("route_changed")},
                            {QStringLiteral("output"), output},
                            {QStringLiteral("input"), input},
                            {QStringLiteral("by"), QString::fromStdString(by)},
                            {QStringLiteral("via"), QString::fromStdString(via)}};
    mqtt_.Publish(topics_.Event(), CompactJson(event), false);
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

bool DeviceBridge::RunSiteCommand(const Pending& command) {
    const auto parsed = ParseSiteCommand(command.topic, command.payload);
    if (!parsed) {
        return false;
    }
    if (!parsed->command) {
        Finish(command, {false, parsed->error});
        return true;
    }
    using Kind = SiteCommand::Kind;
    const SiteCommand& c = *parsed->command;
    const Actor actor{"mqtt", "mqtt", {}, false};
    HubResult result;
    if (c.kind == Kind::Lock || c.kind == Kind::Unlock) {
        result = c.kind == Kind::Lock ? hub_.Lock(actor, device_.id, c.number)
                                      : hub_.Unlock(actor, device_.id, c.number);
    } else if (const SiteDeviceState* site = hub_.Model().Device(device_.id); site != nullptr) {
        // One label changes; the others stay as the site holds them.
        auto labels = c.kind == Kind::InputLabel ? site->inputLabels : site->outputLabels;
        labels[static_cast<std::size_t>(c.number - 1)] = c.label;
        result = c.kind == Kind::InputLabel
                     ? hub_.SetLabels(actor, device_.id, labels, std::nullopt)
                     : hub_.SetLabels(actor, device_.id, std::nullopt, labels);
    }
    Finish(command, {result.ok(), result.ok() ? std::string() : result.text});
    return true;
}

void DeviceBridge::RunNext() {
    while (!running_ && !queue_.empty()) {
        const Pending command = queue_.front();
        if (RunSiteCommand(command)) {
            queue_.pop_front();
            continue;
        }
        const InputByLabel byLabel = [this](const std::string& label) {
            return hub_.Model().FindPort(device_.id, PortKind::Input, label);
        };
        const SiteDevice* device = hub_.Device(device_.id);
        const ParsedCommand parsed =
            ParseCommand(command.topic, command.payload,
                         device != nullptr ? device->State() : QJsonObject(), byLabel);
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
        QElapsedTimer started;
        started.start();
        hub_.Execute(
            actor, device_.id, *parsed.command,
            [self, generation, started](const HubResult& result) {
                if (!self || generation != self->generation_ || self->queue_.empty()) {
                    return;
                }
                const Pending done = std::move(self->queue_.front());
                self->queue_.pop_front();
                self->running_ = false;
                self->CommandTook(std::chrono::milliseconds(started.elapsed()));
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
        const std::string failure = OutsideText(outcome.text, 4 * kOutsideTextBytes);
        result[u"error"] = QString::fromStdString(failure);
        LogLine(LogLevel::Warning,
                device_.id + ": " + topic + " \"" + payload + "\" failed: " + failure);
    }
    mqtt_.PublishKept(topics_.Result(), CompactJson(result), false);
}

RetainedMessages DeviceBridge::Messages() const {
    RetainedMessages messages;
    if (const SiteDevice* device = hub_.Device(device_.id);
        device != nullptr && !device->State().isEmpty()) {
        QJsonObject json = hub_.DeviceJson(device_.id);
        QJsonValue active;
        const SiteModel& model = hub_.Model();
        for (const auto& [name, scene] : model.State().scenes) {
            const bool here =
                std::any_of(scene.routes.begin(), scene.routes.end(),
                            [this](const Route& r) { return r.device == device_.id; });
            if (here && model.SceneActive(name)) {
                active = QString::fromStdString(name);
                break;
            }
        }
        json[u"active_scene"] = active;
        messages = StateMessages(topics_, json);
    }
    messages[topics_.Availability()] = online_ && !stopping_ ? "online" : "offline";
    if (latency_) {
        messages[topics_.Latency()] = *latency_;
    }
    return messages;
}

void DeviceBridge::Sync() {
    if (discoveryDue_ && !discovery_.isEmpty() && mqtt_.IsConnected() &&
        mqtt_.Publish(topics_.Discovery(), qUncompress(discovery_).toStdString(), true)) {
        discoveryDue_ = false;
    }
    if (!mqtt_.IsConnected()) {
        return;  // all of it after the next connection
    }
    // Built from what the hub holds, not kept: the broker keeps it, the bridge only digests.
    for (const auto& [topic, payload] : Messages()) {
        const std::size_t digest = Digest(payload);
        const auto it = published_.find(topic);
        if ((it == published_.end() || it->second != digest) &&
            mqtt_.Publish(topic, payload, true)) {
            published_[topic] = digest;
        }
    }
}
