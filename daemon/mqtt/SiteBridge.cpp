/*
 * Answers requests that arrive over MQTT and publishes the site's state and events there. A
 * request's topic yields its verb; the payload is parsed, port labels are resolved to numbers, the
 * hub is called, and exactly that verb's response topic gets the result, at once or from the hub's
 * callback. In the other direction, hub events become short event messages and a refreshed device
 * list. Requests run as one actor, whose `via` value is also what keeps their route changes out of
 * the event topic. Start has to be called once before messages or hub events are handled.
 */
#include "daemon/mqtt/SiteBridge.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <set>

#include "ProjectVersion.h"
#include "daemon/Log.h"
#include "daemon/hub/HubJson.h"
#include "daemon/hub/SiteDevice.h"
#include "daemon/mqtt/DeviceBridge.h"
#include "daemon/mqtt/PublishedDevices.h"

using namespace Qt::StringLiterals;

namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// The broker's access control decides who may publish requests; the site records them all as
// one client, which is no admin.
const Actor kMqtt{"mqtt", "mqtt", {}, false};

// The data of an answer to a recall or undo: one entry per route with its own outcome, beside the
// text for the whole. An output or input is given by its number, even where the request used
// labels.
QJsonObject ReportJson(const SiteHub::RecallReport& report) {
    QJsonArray routes;
    for (const auto& outcome : report.routes) {
        routes.append(QJsonObject{{u"device"_s, Q(outcome.route.device)},
                                  {u"output"_s, outcome.route.output},
                                  {u"input"_s, outcome.route.input},
                                  {u"ok"_s, outcome.result.ok()},
                                  {u"text"_s, Q(outcome.result.text)}});
    }
    return {{u"text"_s, Q(report.result.text)}, {u"routes"_s, routes}};
}

}  // namespace

// The members are initialized in the order of their declaration, and two depend on it: the topics
// read the stored settings, and the request prefix is built from the topics. The session and the
// hub are held by reference and must outlive this object. The uptime reported by `health` counts
// from here.
SiteBridge::SiteBridge(Settings settings, MqttSession& mqtt, SiteHub& hub, Bridges bridges,
                       QObject* parent)
    : QObject(parent),
      settings_(std::move(settings)),
      topics_{settings_.broker.topicPrefix, settings_.broker.discoveryPrefix},
      requestPrefix_(Q(topics_.Request(""))),
      mqtt_(mqtt),
      hub_(hub),
      bridges_(std::move(bridges)) {
    running_.start();
}

// To be called once, as a second call would connect the signals again and handle each message and
// event twice.
void SiteBridge::Start() {
    connect(&mqtt_, &MqttSession::Connected, this, &SiteBridge::Connected);
    connect(&mqtt_, &MqttSession::MessageArrived, this, &SiteBridge::MessageArrived);
    connect(&hub_.Events(), &HubEvents::Published, this, &SiteBridge::HubEventArrived);
    // The session may have connected before the signal was attached; without this call nothing
    // would be subscribed or published until the next connection.
    if (mqtt_.IsConnected()) {
        Connected();
    }
}

void SiteBridge::SetDevices(const std::vector<DeviceConfig>& devices,
                            const QJsonObject& configuration) {
    settings_.devices = devices;
    settings_.configuration = configuration;
    // Without a connection nothing is lost here, since Connected publishes both from the stored
    // settings.
    if (mqtt_.IsConnected()) {
        PublishInfo();
        PublishDevices();
    }
    // Devices that a reload added are recorded at once; those it removed stay recorded until the
    // next start clears them.
    std::string error;
    auto recorded =
        ReadPublishedDevices(settings_.stateFolder, error).value_or(std::vector<PublishedDevice>{});
    // Entries are compared by id and both prefixes, so a device recorded under another prefix gets
    // a second entry beside the old one. The old entry is what later tells ClearWhatIsGone which
    // topics to clear.
    for (const DeviceConfig& device : devices) {
        const PublishedDevice entry{device.id, topics_.prefix, topics_.discoveryPrefix};
        if (std::find(recorded.begin(), recorded.end(), entry) == recorded.end()) {
            recorded.push_back(entry);
        }
    }
    if (!WritePublishedDevices(settings_.stateFolder, recorded, error)) {
        LogLine(LogLevel::Warning, "the record of published devices was not kept: " + error);
    }
}

// Runs at every connection, not just the first. The retained state has to be set to online each
// time because the last will may have replaced it with offline, and the info and device list may
// have changed while publishing was impossible.
void SiteBridge::Connected() {
    mqtt_.Publish(topics_.State(), "online", true);
    // The wildcard `#` spans several topic levels, which verbs such as `scene/save` need; a `+`
    // would match `lock` but not those.
    mqtt_.Subscribe({topics_.Request("#"), topics_.HubStatus()});
    PublishInfo();
    PublishDevices();
    if (!cleared_) {
        cleared_ = true;
        ClearWhatIsGone();
    }
}

// Compares the record with the current devices, clears the topics of entries that no longer match,
// then makes the current devices the new record. An unreadable record arrives as an empty list and
// not as an empty optional, so neither the loop over gone devices nor the branch for a missing
// record clears anything then.
void SiteBridge::ClearWhatIsGone() {
    std::string error;
    const auto recorded = ReadPublishedDevices(settings_.stateFolder, error);
    if (!error.empty()) {
        LogLine(LogLevel::Warning, error + "; nothing is cleared of devices removed earlier");
    }
    std::vector<PublishedDevice> now;
    for (const DeviceConfig& device : settings_.devices) {
        now.push_back({device.id, topics_.prefix, topics_.discoveryPrefix});
    }
    // A device that stays under another discovery prefix keeps its own topics.
    std::set<std::string> kept;
    for (const PublishedDevice& device : now) {
        for (std::string& topic :
             DeviceTopics::Of(device.prefix, device.discoveryPrefix, device.id).Retained()) {
            kept.insert(std::move(topic));
        }
    }
    std::size_t cleared = 0;
    // Example: device `a` was recorded with discovery prefix `x` and is now configured with `y`.
    // The entries differ, so the old one counts as gone, but those of its topics that are also in
    // `kept` are left alone and just the ones that belong to `x` are cleared.
    for (const PublishedDevice& gone : recorded.value_or(std::vector<PublishedDevice>{})) {
        if (std::find(now.begin(), now.end(), gone) != now.end()) {
            continue;
        }
        for (const std::string& topic :
             DeviceTopics::Of(gone.prefix, gone.discoveryPrefix, gone.id).Retained()) {
            if (kept.count(topic) == 0) {
                // A retained message with an empty payload makes the broker delete the one it
                // holds for that topic. Sent to a topic in `kept`, it would wipe out a message of
                // a device that is still configured.
                mqtt_.Publish(topic, "", true);
            }
        }
        ++cleared;
    }
    if (!recorded) {
        // No record: an earlier version may have left its per-entity discovery messages and
        // its own availability topic.
        for (const PublishedDevice& device : now) {
            for (const std::string& topic :
                 EarlierDiscoveryTopics(device.discoveryPrefix, device.id)) {
                mqtt_.Publish(topic, "", true);
            }
        }
        mqtt_.Publish(topics_.prefix + "/bridge/" + settings_.clientId + "/availability", "", true);
    }
    if (cleared != 0) {
        LogLine(LogLevel::Info, "cleared the retained messages of " + std::to_string(cleared) +
                                    " device(s) no longer published so");
    }
    // Written after the clearing messages were passed on: if the service ends before this point,
    // the old record remains and the next start clears again. Entries that SetDevices had kept for
    // removed devices drop out here.
    if (!WritePublishedDevices(settings_.stateFolder, now, error)) {
        LogLine(LogLevel::Warning, "the record of published devices was not kept: " + error);
    }
}

void SiteBridge::PublishInfo() {
    const QJsonObject info{{u"version"_s, QLatin1String(kProjectVersion)},
                           {u"devices"_s, static_cast<int>(settings_.devices.size())},
                           {u"config"_s, settings_.configuration}};
    mqtt_.Publish(topics_.Info(), CompactJson(info), true);
}

// Publishes the whole list each time, as a retained message replaces the one before it. A device
// the model has no state for is still listed, with empty tags.
void SiteBridge::PublishDevices() {
    QJsonArray devices;
    for (const DeviceConfig& device : settings_.devices) {
        const SiteDeviceState* site = hub_.Model().Device(device.id);
        devices.append(
            QJsonObject{{u"id"_s, Q(device.id)},
                        {u"display_name"_s, Q(hub_.Model().DisplayName(device.id))},
                        {u"link"_s, Q(device.link)},
                        {u"online"_s, hub_.IsOnline(device.id)},
                        {u"tags"_s, site != nullptr ? TagsJson(site->tags) : QJsonObject{}}});
    }
    mqtt_.Publish(topics_.Devices(),
                  QJsonDocument(devices).toJson(QJsonDocument::Compact).toStdString(), true);
}

// Events are neither retained nor kept: one that occurs while the broker is away is dropped,
// unlike a response, which waits for the next connection.
void SiteBridge::PublishEvent(const QJsonObject& event) {
    mqtt_.Publish(topics_.Event(), CompactJson(event), false);
}

// Handles three types of hub event and ignores the others. An availability change gives an event
// of its own and then also falls into the branch that refreshes the device list; a change of tags
// gives just the list.
void SiteBridge::HubEventArrived(const HubEvent& event) {
    if (event.type == "availability") {
        const bool online = event.values.value(u"online").toBool();
        PublishEvent({{u"type"_s, online ? u"device_online"_s : u"device_offline"_s},
                      {u"device"_s, Q(event.device)}});
    }
    if (event.type == "availability" || event.type == "tags") {
        // Many devices come and go together (a start, a switch of the network): one list for
        // all of them.
        if (!devicesDue_) {
            devicesDue_ = true;
            // A timer of zero runs once control is back in the event loop. If five devices go
            // offline in one pass, five `device_offline` events go out but one list. The flag is
            // reset before publishing, so a later change schedules a new list. After a lost
            // connection the list can be skipped, because Connected publishes it anyway.
            QTimer::singleShot(0, this, [this] {
                devicesDue_ = false;
                if (mqtt_.IsConnected()) {
                    PublishDevices();
                }
            });
        }
        return;
    }
    if (event.type != "history") {
        return;
    }
    // The event is used just for the id of the change; the details are looked up in the hub's
    // history. If the entry is not found there, nothing is published.
    const std::int64_t id = event.values.value(u"id").toInteger();
    const auto& history = hub_.Model().State().history;
    const auto change = std::find_if(history.rbegin(), history.rend(),
                                     [id](const Change& c) { return c.id == id; });
    // A route whose input was not known before is the device's first report, no change.
    if (change == history.rend() || change->kind != ChangeKind::Route || !change->ok ||
        change->before.empty()) {
        return;
    }
    const int input = QString::fromStdString(change->after).toInt();
    const Actor guard = GuardActor();
    // The origin of the change decides: one made by the guard is reported as a restored lock, one
    // made through MQTT requests gives no event since the requester gets a response, and any other
    // is published and also passed to the device's bridge.
    if (change->via == guard.via) {
        PublishEvent({{u"type"_s, u"lock_restored"_s},
                      {u"device"_s, Q(change->device)},
                      {u"output"_s, change->number},
                      {u"input"_s, input}});
    } else if (change->via != kMqtt.via) {
        // A change without a named originator is reported as made by `device`, so `by` is never
        // empty in the event or for the bridge.
        const std::string by = change->by.empty() ? std::string("device") : change->by;
        PublishEvent({{u"type"_s, u"route_changed"_s},
                      {u"device"_s, Q(change->device)},
                      {u"output"_s, change->number},
                      {u"input"_s, input},
                      {u"by"_s, Q(by)},
                      {u"via"_s, Q(change->via)}});
        if (DeviceBridge* bridge = BridgeOf(change->device)) {
            bridge->RouteChangedElsewhere(change->number, input, by, change->via);
        }
    }
}

// What follows the request prefix is the verb, slashes included: with the prefix `av`, the topic
// `av/bridge/request/scene/save` gives `scene/save`.
void SiteBridge::MessageArrived(const QString& topic, const QByteArray& payload, bool retained) {
    if (topic.startsWith(requestPrefix_)) {
        return Handle(topic.sliced(requestPrefix_.size()).toStdString(), payload, retained);
    }
    if (topic == Q(topics_.HubStatus()) && payload.trimmed() == "online") {
        // The hub (re)started and may have forgotten what it was told.
        for (DeviceBridge* bridge : bridges_()) {
            bridge->Rediscover();
        }
    }
}

// Builds the envelope shared by all answers: `data` on success or `error` on failure, never both.
QJsonObject SiteBridge::Response(bool ok, const QJsonValue& dataOrError,
                                 const QJsonValue& transaction) {
    QJsonObject response{{u"status"_s, ok ? u"ok"_s : u"error"_s},
                         {ok ? u"data"_s : u"error"_s, dataOrError}};
    // Undefined means that there is no transaction to return, which differs from a JSON null: a
    // null is sent back like any other value.
    if (!transaction.isUndefined()) {
        response[u"transaction"_s] = transaction;
    }
    return response;
}

// The answer is kept by the session when the connection is down, so a request that was taken
// before an outage is still answered after it. It is not retained, so a later subscriber does not
// mistake it for an answer to its own request.
void SiteBridge::RespondError(const std::string& verb, const QJsonValue& transaction,
                              const std::string& error) {
    LogLine(LogLevel::Warning, "request " + OutsideText(verb) + " refused: " + error);
    mqtt_.PublishKept(topics_.Response(verb), CompactJson(Response(false, Q(error), transaction)),
                      false);
}

// A failed result is answered with its text alone and `data` is dropped, so the per-route list of
// a recall reaches the requester only when the result as a whole is ok.
void SiteBridge::Respond(const std::string& verb, const QJsonValue& transaction,
                         const HubResult& result, const QJsonObject& data) {
    if (!result.ok()) {
        return RespondError(verb, transaction, result.text);
    }
    QJsonObject full = data;
    // Data that brings its own `text`, as ReportJson does, keeps it.
    if (!result.text.empty() && !full.contains(u"text"_s)) {
        full[u"text"_s] = Q(result.text);
    }
    mqtt_.PublishKept(topics_.Response(verb), CompactJson(Response(true, full, transaction)),
                      false);
}

// Asks for the current bridges at each call, so the pointer should be used at once and not held
// across a hub callback. Null when no bridge has this id.
DeviceBridge* SiteBridge::BridgeOf(const std::string& device) const {
    for (DeviceBridge* bridge : bridges_()) {
        if (bridge->Id() == device) {
            return bridge;
        }
    }
    return nullptr;
}

// The payload is parsed before the retain flag is checked, so that even a refused retained message
// is answered with its transaction.
void SiteBridge::Handle(const std::string& verb, const QByteArray& payload, bool retained) {
    const ParsedRequest parsed =
        ParseRequest(verb, std::string_view(payload.constData(), payload.size()));
    if (retained) {
        // A retained request would run again for every new subscription of anyone's.
        return RespondError(verb, parsed.transaction,
                            "a retained message is never taken as a request: publish it without "
                            "the retain flag");
    }
    if (!parsed.request) {
        return RespondError(verb, parsed.transaction, parsed.error);
    }
    Run(*parsed.request, parsed.transaction);
}

// Each branch must answer exactly once, directly or through a hub callback, because the requester
// waits on the response topic. A new verb needs its own branch here; without one it would end with
// no answer.
void SiteBridge::Run(const BridgeRequest& r, const QJsonValue& transaction) {
    const std::string& verb = r.verb;
    if (!r.device.empty() && hub_.Device(r.device) == nullptr) {
        return RespondError(verb, transaction, "no device " + OutsideText(r.device));
    }
    const SiteModel& model = hub_.Model();
    // A number is passed on as it stands, without a range check here; only a label is looked up.
    // Port 4 without a label gives 4, while a label the model does not know gives nothing.
    const auto resolve = [&model](const std::string& device, PortKind kind,
                                  const PortRef& port) -> std::optional<int> {
        return port.label.empty() ? std::optional<int>(port.number)
                                  : model.FindPort(device, kind, port.label);
    };
    // Reached only for a label that was not found, since a number always resolves; the message can
    // therefore quote the label.
    const auto noPort = [&](const std::string& device, const PortRef& port) {
        RespondError(verb, transaction,
                     "no port \"" + OutsideText(port.label) + "\" on " + OutsideText(device));
    };
    // The hub may call back after this object is gone; the QPointer is null then and the answer is
    // skipped. The callbacks copy the verb and transaction because the request they came from does
    // not live beyond Run.
    QPointer<SiteBridge> self(this);
    const auto report = [self, verb, transaction](const SiteHub::RecallReport& outcome) {
        if (self) {
            self->Respond(verb, transaction, outcome.result, ReportJson(outcome));
        }
    };

    if (verb == "route") {
        DeviceBridge* bridge = BridgeOf(r.device);
        const auto kind =
            r.route.output.All() ? DeviceCommand::Kind::RouteAll : DeviceCommand::Kind::Route;
        // Routing one output and routing all of them are separate permissions, so a bridge can
        // accept the one and refuse the other. The list belongs to the device's bridge; a device
        // without a bridge has none to check.
        if (bridge != nullptr && !Accepts(bridge->Commands(), kind)) {
            return RespondError(verb, transaction,
                                "'route' is not among the commands this bridge accepts for " +
                                    r.device + " (commands = in its configuration)");
        }
        const auto input = resolve(r.device, PortKind::Input, r.route.input);
        const auto output = resolve(r.device, PortKind::Output, r.route.output);
        // If both labels are unknown, the input is the one named in the error.
        if (!input || !output) {
            return noPort(r.device, input ? r.route.output : r.route.input);
        }
        // Started before the hub is called and copied into the callback, so the time given to the
        // bridge covers the whole command, including any wait inside the hub.
        QElapsedTimer started;
        started.start();
        const std::string device = r.device;
        hub_.Route(kMqtt, device, *input, *output, false,
                   [self, verb, transaction, device, in = *input, out = *output,
                    started](const HubResult& result) {
                       if (!self) {
                           return;
                       }
                       // Looked up again instead of capturing the earlier pointer, as the set of
                       // bridges may have changed while the command ran.
                       if (DeviceBridge* b = self->BridgeOf(device)) {
                           b->CommandTook(std::chrono::milliseconds(started.elapsed()));
                       }
                       // Output number 0 stands for all outputs and is answered as `all`; output 3
                       // is answered as 3.
                       self->Respond(verb, transaction, result,
                                     {{u"device"_s, Q(device)},
                                      {u"input"_s, in},
                                      {u"output"_s, out == 0 ? QJsonValue(u"all"_s) : out}});
                   });
    } else if (verb == "scene/save") {
        if (r.scene.routes) {
            std::vector<::Route> routes;
            // Every route is checked and resolved before the hub is called, so one unknown device
            // or label refuses the request and no partial scene is saved.
            for (const auto& ref : *r.scene.routes) {
                if (hub_.Device(ref.device) == nullptr) {
                    return RespondError(verb, transaction, "no device " + OutsideText(ref.device));
                }
                const auto output = resolve(ref.device, PortKind::Output, ref.output);
                const auto input = resolve(ref.device, PortKind::Input, ref.input);
                if (!output || !input) {
                    return noPort(ref.device, output ? ref.input : ref.output);
                }
                routes.push_back({ref.device, *output, *input});
            }
            return Respond(verb, transaction, hub_.SaveScene(kMqtt, r.name, std::move(routes)),
                           {{u"name"_s, Q(r.name)}});
        }
        // This form relies on the parser: when a request has no `routes`, `fromCurrent` must be
        // set, as it is dereferenced without a check. It names outputs only; their inputs are left
        // to the hub.
        std::vector<SiteModel::Outputs> outputs;
        for (const auto& ref : *r.scene.fromCurrent) {
            if (hub_.Device(ref.device) == nullptr) {
                return RespondError(verb, transaction, "no device " + OutsideText(ref.device));
            }
            SiteModel::Outputs entry{ref.device, {}};
            for (const auto& port : ref.outputs) {
                const auto output = resolve(ref.device, PortKind::Output, port);
                if (!output) {
                    return noPort(ref.device, port);
                }
                entry.outputs.push_back(*output);
            }
            outputs.push_back(std::move(entry));
        }
        Respond(verb, transaction, hub_.SaveSceneFromCurrent(kMqtt, r.name, outputs),
                {{u"name"_s, Q(r.name)}});
    } else if (verb == "scene/recall") {
        // Answered from the report callback when the hub has finished, not when this call returns.
        hub_.Recall(kMqtt, r.name, false, report);
    } else if (verb == "scene/remove") {
        Respond(verb, transaction, hub_.DeleteScene(kMqtt, r.name), {{u"name"_s, Q(r.name)}});
    } else if (verb == "label/set") {
        Respond(verb, transaction,
                hub_.SetLabels(kMqtt, r.device, r.labels.inputs, r.labels.outputs),
                {{u"device"_s, Q(r.device)}, {u"labels"_s, LabelsJson(model, r.device)}});
    } else if (verb == "lock" || verb == "unlock") {
        // The resolved number goes into the answer, so a requester that used a label learns which
        // output was meant.
        const auto output = resolve(r.device, PortKind::Output, r.output);
        if (!output) {
            return noPort(r.device, r.output);
        }
        const HubResult result = verb == "lock" ? hub_.Lock(kMqtt, r.device, *output)
                                                : hub_.Unlock(kMqtt, r.device, *output);
        Respond(verb, transaction, result, {{u"device"_s, Q(r.device)}, {u"output"_s, *output}});
    } else if (verb == "undo") {
        hub_.Undo(kMqtt, r.undo.count, false, report);
    } else if (verb == "refresh") {
        const std::string device = r.device;
        // The device's state is read for the answer inside the callback, after the command has
        // finished; taken before the call it would be the state from before the refresh. The id is
        // copied for the same reason as the verb.
        hub_.Execute(kMqtt, device, DeviceCommand{.kind = DeviceCommand::Kind::ReadState},
                     [self, verb, transaction, device](const HubResult& result) {
                         if (self) {
                             self->Respond(verb, transaction, result,
                                           self->hub_.DeviceJson(device));
                         }
                     });
    } else if (verb == "health") {
        Respond(verb, transaction, {}, Health());
    }
}

// The online count and the offline ids together cover every configured device: with three devices
// and one offline, `devices` is 3, `online` is 2 and `offline` holds one id. The uptime is cut to
// whole seconds, so 1999 ms gives 1.
QJsonObject SiteBridge::Health() const {
    QJsonArray offline;
    int online = 0;
    for (const DeviceConfig& device : settings_.devices) {
        if (hub_.IsOnline(device.id)) {
            ++online;
        } else {
            offline.append(Q(device.id));
        }
    }
    return {{u"version"_s, QLatin1String(kProjectVersion)},
            {u"uptime_seconds"_s, static_cast<qint64>(running_.elapsed() / 1000)},
            {u"broker_connected"_s, mqtt_.IsConnected()},
            {u"devices"_s, static_cast<int>(settings_.devices.size())},
            {u"online"_s, online},
            {u"offline"_s, offline}};
}
