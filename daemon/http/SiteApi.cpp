/*
 * Turns one HTTP request into calls on the site hub and the hub's result into an answer. Handle
 * matches method and path, finds the handler, asks the gate for admission and then runs the
 * handler with a Call that bundles request, path parameters, actor and reply. Handlers that take
 * input check it, refuse with 400, 403 or 404, and otherwise answer at once or give the hub a
 * callback that replies when the work is done. The events' WebSocket does not pass through Handle:
 * AdmitEvents repeats the matching and admission, and Greeting picks the first messages.
 */
#include "daemon/http/SiteApi.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

#include "daemon/DeviceCommandText.h"
#include "daemon/http/MetricsText.h"
#include "daemon/http/OpenApiDocument.h"

using namespace Qt::StringLiterals;

namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// Rounds up, so that a client told to wait does not come back too early: 1 ms gives 1, 1500 ms
// gives (1500 + 999) / 1000 = 2, and 2000 ms stays 2.
std::string RetryAfterSeconds(std::int64_t ms) {
    return std::to_string((ms + 999) / 1000);
}

// Always UTC, whatever the machine's zone: 0 gives "1970-01-01T00:00:00.000Z".
QString IsoTime(std::int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

// The part that scenes and reports have in common; ReportAnswer adds its own keys to the object it
// gets back.
QJsonObject RouteJson(const Route& route) {
    return {{u"device"_s, Q(route.device)}, {u"output"_s, route.output}, {u"input"_s, route.input}};
}

}  // namespace

// Lists each route's own result beside the overall one, so the caller can tell which routes failed
// when only some did. The HTTP status follows the overall error alone, and a failed report still
// carries its routes.
ApiAnswer ReportAnswer(const SiteHub::RecallReport& report) {
    QJsonArray routes;
    for (const auto& outcome : report.routes) {
        auto entry = RouteJson(outcome.route);
        entry.insert(u"ok"_s, outcome.result.ok());
        entry.insert(u"text"_s, Q(outcome.result.text));
        routes.append(entry);
    }
    QJsonObject body{{u"ok"_s, report.result.ok()}, {u"routes"_s, routes}};
    if (!report.result.ok()) {
        body.insert(u"error"_s, Q(report.result.text));
    }
    return ApiAnswer::Json(body, HttpStatus(report.result.error));
}

SiteApi::SiteApi(SiteHub& hub, ApiGate& gate, Clock clock)
    : hub_(hub), gate_(gate), clock_(std::move(clock)) {}

// Built once, on first use, and shared by all instances; the entries are member pointers, bound to
// an object only when Handle calls them. A route left out here is missing from Served() and gets
// 404 from Handle, even if the route table knows it.
const std::map<ApiRouteId, SiteApi::Handler>& SiteApi::Handlers() {
    static const std::map<ApiRouteId, Handler> handlers = {
        {ApiRouteId::Health, &SiteApi::Health},
        {ApiRouteId::Login, &SiteApi::Login},
        {ApiRouteId::Logout, &SiteApi::Logout},
        {ApiRouteId::Session, &SiteApi::Session},
        {ApiRouteId::OpenApi, &SiteApi::OpenApi},
        {ApiRouteId::Metrics, &SiteApi::Metrics},
        {ApiRouteId::Events, &SiteApi::EventsWithoutUpgrade},
        {ApiRouteId::Devices, &SiteApi::Devices},
        {ApiRouteId::Device, &SiteApi::Device},
        {ApiRouteId::Route, &SiteApi::RouteInput},
        {ApiRouteId::Labels, &SiteApi::Labels},
        {ApiRouteId::DisplayName, &SiteApi::DisplayName},
        {ApiRouteId::Tags, &SiteApi::Tags},
        {ApiRouteId::Lock, &SiteApi::Lock},
        {ApiRouteId::Unlock, &SiteApi::Unlock},
        {ApiRouteId::Edid, &SiteApi::Edid},
        {ApiRouteId::Name, &SiteApi::Name},
        {ApiRouteId::Network, &SiteApi::Network},
        {ApiRouteId::Restart, &SiteApi::Restart},
        {ApiRouteId::Defaults, &SiteApi::Defaults},
        {ApiRouteId::Power, &SiteApi::Power},
        {ApiRouteId::Scenes, &SiteApi::Scenes},
        {ApiRouteId::Scene, &SiteApi::Scene},
        {ApiRouteId::SaveScene, &SiteApi::SaveScene},
        {ApiRouteId::DeleteScene, &SiteApi::DeleteScene},
        {ApiRouteId::Recall, &SiteApi::Recall},
        {ApiRouteId::History, &SiteApi::History},
        {ApiRouteId::Undo, &SiteApi::Undo},
        {ApiRouteId::Firmware, &SiteApi::Firmware},
        {ApiRouteId::FirmwareCampaign, &SiteApi::FirmwareCampaign},
    };
    return handlers;
}

// Comes out in the order of the ApiRouteId values, since the map sorts by key, not in the order
// the entries are written.
std::vector<ApiRouteId> SiteApi::Served() const {
    std::vector<ApiRouteId> out;
    for (const auto& [id, handler] : Handlers()) {
        out.push_back(id);
    }
    return out;
}

// The Call built here only refers to `request`, `match` and `reply`, which need not outlive this
// function. A handler that finishes later must therefore copy out what it still needs.
void SiteApi::Handle(const ApiRequest& request, ApiReply reply) {
    const auto match = MatchRoute(request.method, request.path);
    // A known path with the wrong method gets 405, an unknown path 404; both are answered before
    // any credentials are looked at.
    if (!match.route) {
        reply(match.pathKnown ? ApiAnswer::Error(405, "this route takes another method")
                              : ApiAnswer::Error(404, "no such route"));
        return;
    }
    const auto handler = Handlers().find(match.route->id);
    if (handler == Handlers().end()) {
        reply(ApiAnswer::Error(404, "no such route"));
        return;
    }
    // Admission runs before any handler code, so handlers add only the checks that depend on the
    // request's content, such as who may use `force`.
    const auto admitted = gate_.Admit(*match.route, request.credentials, clock_());
    if (!admitted.Admitted()) {
        reply(ApiAnswer::Error(admitted.status, admitted.error));
        return;
    }
    // A request admitted without an identity runs under a default Identity, so the actor then has
    // that default's name and role.
    const Identity identity = admitted.identity.value_or(Identity{});
    Call call{request,  match.params,
              identity, Actor{identity.name, "http", request.address, identity.role == Role::Admin},
              reply,    admitted.csrf};
    (this->*handler->second)(call);
}

// Checks route, admission and query in that order and stops at the first refusal. The caller must
// look at `refusal` first: without one, an empty `since` means that the client did not ask to
// catch up.
SiteApi::Upgrade SiteApi::AdmitEvents(const ApiRequest& request) {
    Upgrade out;
    const auto match = MatchRoute(request.method, request.path);
    if (!match.route || match.route->id != ApiRouteId::Events) {
        out.refusal = ApiAnswer::Error(404, "WebSockets are served at /api/events only");
        return out;
    }
    const auto admitted = gate_.Admit(*match.route, request.credentials, clock_());
    if (!admitted.Admitted()) {
        out.refusal = ApiAnswer::Error(admitted.status, admitted.error);
        return out;
    }
    const auto query = ParseQuery(request.query);
    // There are two layers of optional: the outer is empty when parsing failed, the inner when the
    // client gave no `since`. If the query itself did not parse, the outer one stays empty and the
    // 400 below carries the query's error.
    Parsed<std::optional<std::int64_t>> since;
    if (query.value) {
        since = ParseSinceSeq(*query.value);
    }
    if (!since.value) {
        out.refusal = ApiAnswer::Error(400, query.value ? since.error : query.error);
        return out;
    }
    out.since = *since.value;
    return out;
}

// A client that is up to date gets an empty list, not a snapshot. With the last event at 9,
// `since` 9 gives no messages, while 10, or a number whose successors have left the ring, gives
// the snapshot.
std::vector<QJsonObject> SiteApi::Greeting(std::optional<std::int64_t> since) const {
    std::vector<QJsonObject> out;
    if (since) {
        if (const auto missed = hub_.Events().Since(*since)) {
            for (const auto& event : *missed) {
                out.push_back(event.ToJson());
            }
            return out;
        }
    }
    out.push_back(Snapshot());
    return out;
}

// `seq` is the last event already contained in this state, so a client can send it back as `since`
// and get just what followed. State and number belong together because both are read in one run on
// the event loop.
QJsonObject SiteApi::Snapshot() const {
    QJsonArray devices;
    for (const auto& id : hub_.DeviceIds()) {
        devices.append(hub_.DeviceJson(id));
    }
    QJsonArray scenes;
    for (const auto& [name, scene] : hub_.Model().State().scenes) {
        scenes.append(SceneJson(scene));
    }
    return {{u"type"_s, u"snapshot"_s},
            {u"seq"_s, static_cast<qint64>(hub_.Events().LastSeq())},
            {u"devices"_s, devices},
            {u"scenes"_s, scenes}};
}

// Routes.

void SiteApi::Health(Call& call) {
    call.reply(ApiAnswer::Json(QJsonObject{{u"ok"_s, true}}));
}

// The session id leaves in the cookie alone; the csrf value goes into the body, because a page's
// script cannot read an HttpOnly cookie.
void SiteApi::Login(Call& call) {
    const auto body = ParseLoginBody(call.request.body);
    if (!body.value) {
        call.reply(ApiAnswer::Error(400, body.error));
        return;
    }
    const auto answer = gate_.LogIn(*body.value, call.request.address, clock_());
    if (!answer.session) {
        auto refusal = ApiAnswer::Error(answer.status, answer.error);
        // The header is sent only when the gate names a wait; other refusals have just a status
        // and an error.
        if (answer.retryAfterMs > 0) {
            refusal.headers.emplace_back(
                "Retry-After", QByteArray::fromStdString(RetryAfterSeconds(answer.retryAfterMs)));
        }
        call.reply(refusal);
        return;
    }
    const auto& session = *answer.session;
    auto ok = ApiAnswer::Json(SessionJson(session.identity, session.csrf));
    // SameSite=Strict keeps browsers from attaching the cookie to requests that other sites start,
    // and Path=/ makes them send it for every path of this host.
    std::string cookie =
        std::string(kSessionCookie) + "=" + session.id + "; Path=/; HttpOnly; SameSite=Strict";
    // Added for TLS only: browsers generally do not store a Secure cookie that arrives over plain
    // HTTP, so the log-in would not last there.
    if (call.request.secure) {
        cookie += "; Secure";
    }
    ok.headers.emplace_back("Set-Cookie", QByteArray::fromStdString(cookie));
    call.reply(ok);
}

// A browser replaces a cookie only when name and path agree, so Path must stay the same as in
// Login; Max-Age=0 then makes it expire at once. The answer is ok whether or not a session was
// found.
void SiteApi::Logout(Call& call) {
    gate_.LogOut(call.request.credentials);
    auto ok = ApiAnswer::Ok();
    ok.headers.emplace_back("Set-Cookie",
                            QByteArray::fromStdString(std::string(kSessionCookie) +
                                                      "=; Path=/; HttpOnly; SameSite=Strict; "
                                                      "Max-Age=0"));
    call.reply(ok);
}

// The idle time is cut to whole minutes: 90000 ms reads as 1.
QJsonObject SiteApi::SessionJson(const Identity& identity, const std::string& csrf) const {
    return {{u"user"_s, Q(identity.name)},
            {u"role"_s, Q(std::string(RoleName(identity.role)))},
            {u"csrf"_s, Q(csrf)},
            {u"idle_minutes"_s, static_cast<qint64>(gate_.SessionIdleMs() / 60000)}};
}

// Lets a reloaded page get its csrf value again without a new log-in. The value is the one
// admission returned for this request.
void SiteApi::Session(Call& call) {
    call.reply(ApiAnswer::Json(SessionJson(call.identity, call.csrf)));
}

void SiteApi::OpenApi(Call& call) {
    call.reply(ApiAnswer::Json(OpenApiDocument()));
}

// Gathers the hub's numbers into a plain struct, so that MetricsText needs no access to the hub.
// `secondsBounds` and `secondsCounts` run in parallel: the count at index k belongs to the bound
// at index k.
void SiteApi::Metrics(Call& call) {
    MetricsSnapshot snapshot;
    for (const auto& id : hub_.DeviceIds()) {
        const auto& counters = hub_.Counters(id);
        snapshot.devices.push_back(
            {id, hub_.IsOnline(id), counters.commands, counters.pollFailures});
    }
    snapshot.secondsBounds = hub_.CommandSecondsBuckets();
    snapshot.secondsCounts = hub_.CommandSecondsCounts();
    snapshot.secondsSum = hub_.CommandSecondsSum();
    snapshot.commandCount = hub_.CommandCount();
    // Kept in this class, not in the hub, and current only as long as the owner of the WebSockets
    // calls SetEventClients on each change.
    snapshot.eventClients = eventClients_;
    call.reply({200,
                QByteArray::fromStdString(MetricsText(snapshot)),
                "text/plain; version=0.0.4; charset=utf-8",
                {}});
}

// Answers a plain request for the events route. HTTP requires a 426 to name the wanted protocol in
// an Upgrade header.
void SiteApi::EventsWithoutUpgrade(Call& call) {
    auto answer = ApiAnswer::Error(426, "/api/events is a WebSocket: ask for the upgrade");
    answer.headers.emplace_back("Upgrade", "websocket");
    call.reply(answer);
}

// On false the 404 has already gone out, so the caller must return without replying again. Use it
// only for routes whose path has an `id`, since at() throws when the key is absent.
bool SiteApi::KnownDevice(Call& call, std::string& device) {
    device = call.params.at("id");
    if (hub_.Device(device) == nullptr) {
        call.reply(ApiAnswer::Error(404, "no device " + device));
        return false;
    }
    return true;
}

// An empty label marks a port given by number. The number is passed on as it came, without asking
// the model, so a result here does not prove that the device exists or has such a port.
std::optional<int> SiteApi::Resolve(const std::string& device, PortKind kind,
                                    const PortRef& port) const {
    if (port.label.empty()) {
        return port.number;
    }
    return hub_.Model().FindPort(device, kind, port.label);
}

void SiteApi::Devices(Call& call) {
    QJsonArray devices;
    for (const auto& id : hub_.DeviceIds()) {
        devices.append(hub_.DeviceJson(id));
    }
    call.reply(ApiAnswer::Json(devices));
}

void SiteApi::Device(Call& call) {
    std::string device;
    if (KnownDevice(call, device)) {
        call.reply(ApiAnswer::Json(hub_.DeviceJson(device)));
    }
}

// OnDevice calls the lambda before it returns, so capturing by reference holds. A forced route
// needs the admin role even when the output carries no lock.
void SiteApi::RouteInput(Call& call) {
    OnDevice(call, ParseRouteBody(call.request.body),
             [&](const std::string& device, const RouteBody& body) {
                 if (body.force && !call.actor.admin) {
                     call.reply(
                         ApiAnswer::Error(403, "forcing a route over a lock needs the role admin"));
                     return;
                 }
                 const auto input = Resolve(device, PortKind::Input, body.input);
                 const auto output = Resolve(device, PortKind::Output, body.output);
                 // Names one port only: the input if that is missing, even when the output is
                 // missing too, else the output. With input "Cam" known and output "TV" unknown,
                 // the text begins: no output "TV".
                 if (!input || !output) {
                     call.reply(ApiAnswer::Error(
                         404, "no " + std::string(input ? "output" : "input") + " \"" +
                                  (input ? body.output : body.input).label + "\" on " + device));
                     return;
                 }
                 // The hub may call back after Handle has returned and `call` is gone, so the
                 // callback owns a copy of the reply.
                 hub_.Route(call.actor, device, *input, *output, body.force,
                            [reply = call.reply](const HubResult& result) {
                                reply(ApiAnswer::From(result));
                            });
             });
}

// The hub returns this result directly, so the reply goes out before the handler ends. Display
// name, tags, lock and unlock work the same way.
void SiteApi::Labels(Call& call) {
    OnDevice(call, ParseLabelsBody(call.request.body),
             [&](const std::string& device, const LabelsBody& body) {
                 call.reply(ApiAnswer::From(
                     hub_.SetLabels(call.actor, device, body.inputs, body.outputs)));
             });
}

void SiteApi::DisplayName(Call& call) {
    OnDevice(call, ParseTextBody(call.request.body, "display_name"),
             [&](const std::string& device, const std::string& name) {
                 call.reply(ApiAnswer::From(hub_.SetDisplayName(call.actor, device, name)));
             });
}

void SiteApi::Tags(Call& call) {
    OnDevice(call, ParseTagsBody(call.request.body),
             [&](const std::string& device, const DeviceTags& tags) {
                 call.reply(ApiAnswer::From(hub_.SetTags(call.actor, device, tags)));
             });
}

// The output is text from the path and is not passed through Resolve, so no label is looked up
// here. An unknown device with a bad output gets 404, as OnDevice checks the device first.
void SiteApi::Lock(Call& call) {
    OnDevice(call, ParsePortNumber(call.params.at("output")),
             [&](const std::string& device, int output) {
                 call.reply(ApiAnswer::From(hub_.Lock(call.actor, device, output)));
             });
}

void SiteApi::Unlock(Call& call) {
    OnDevice(call, ParsePortNumber(call.params.at("output")),
             [&](const std::string& device, int output) {
                 call.reply(ApiAnswer::From(hub_.Unlock(call.actor, device, output)));
             });
}

// Repacks value and error as a Parsed, so that OnDevice can treat a command like any other input.
// A command that could not be built is thus reported with 400 only when the device exists.
void SiteApi::Checked(Call& call, const ParsedCommand& parsed) {
    OnDevice(call, Parsed<DeviceCommand>{parsed.command, parsed.error},
             [&](const std::string& device, const DeviceCommand& command) {
                 Send(call, device, command);
             });
}

// The last step for EDID, network, name, power, restart and defaults. Success and failure both
// arrive as a HubResult, and the reply is copied for the same reason as in RouteInput.
void SiteApi::Send(Call& call, const std::string& device, const DeviceCommand& command) {
    hub_.Execute(call.actor, device, command,
                 [reply = call.reply](const HubResult& result) { reply(ApiAnswer::From(result)); });
}

// ParseNetworkBody already yields a Parsed command, so this goes straight to OnDevice instead of
// through Checked.
void SiteApi::Network(Call& call) {
    OnDevice(call, ParseNetworkBody(call.request.body),
             [&](const std::string& device, const DeviceCommand& command) {
                 Send(call, device, command);
             });
}

// Cannot go through Checked, because building the command takes the device's present JSON and so a
// known device. Input number and body are checked even before that, so bad input on an unknown
// device gets 400 here, where OnDevice would give 404.
void SiteApi::Edid(Call& call) {
    const auto input = ParsePortNumber(call.params.at("input"));
    const auto body = ParseObjectBody(call.request.body);
    if (!input.value || !body.value) {
        call.reply(ApiAnswer::Error(400, input.value ? body.error : input.error));
        return;
    }
    std::string device;
    if (!KnownDevice(call, device)) {
        return;
    }
    // Options not named keep the device's own.
    const auto parsed = EdidCommand(*input.value, *body.value, hub_.DeviceJson(device));
    if (!parsed.command) {
        call.reply(ApiAnswer::Error(400, parsed.error));
        return;
    }
    Send(call, device, *parsed.command);
}

// A bad body is passed on as a failed command instead of being answered here, which keeps the
// order of OnDevice: first 404 for the device, then 400. Power does the same.
void SiteApi::Name(Call& call) {
    const auto body = ParseTextBody(call.request.body, "name");
    Checked(call, body.value ? NameCommand(*body.value) : ParsedCommand{std::nullopt, body.error});
}

void SiteApi::Restart(Call& call) {
    Checked(call, SystemCommand("reset"));
}

void SiteApi::Defaults(Call& call) {
    Checked(call, SystemCommand("defaults"));
}

// `on.value` tells whether the body was good and `*on.value` which way to switch; a request for
// off is a good body holding false, not a failure.
void SiteApi::Power(Call& call) {
    const auto on = ParsePowerBody(call.request.body);
    Checked(call, on.value ? SystemCommand(*on.value ? "power_on" : "power_off")
                           : ParsedCommand{std::nullopt, on.error});
}

// Scenes.

QJsonObject SiteApi::SceneJson(const ::Scene& scene) const {
    // The parameter's type is written ::Scene because inside this class the plain name means the
    // handler.
    QJsonArray routes;
    for (const auto& route : scene.routes) {
        routes.append(RouteJson(route));
    }
    // `active` is asked of the model on each call, so it reflects the routing at this moment and
    // not at the time of saving.
    return {{u"name"_s, Q(scene.name)},
            {u"routes"_s, routes},
            {u"active"_s, hub_.Model().SceneActive(scene.name)}};
}

void SiteApi::Scenes(Call& call) {
    QJsonArray scenes;
    for (const auto& [name, scene] : hub_.Model().State().scenes) {
        scenes.append(SceneJson(scene));
    }
    call.reply(ApiAnswer::Json(scenes));
}

void SiteApi::Scene(Call& call) {
    const auto& name = call.params.at("name");
    const auto* scene = hub_.Model().FindScene(name);
    if (scene == nullptr) {
        call.reply(ApiAnswer::Error(404, "no scene " + name));
        return;
    }
    call.reply(ApiAnswer::Json(SceneJson(*scene)));
}

// Takes either explicit routes or a list of outputs whose current routing the hub is to save. All
// references are resolved before the hub is called, so a single unknown device or port refuses the
// whole scene and nothing is saved.
void SiteApi::SaveScene(Call& call) {
    const auto& name = call.params.at("name");
    const auto body = ParseSceneBody(call.request.body);
    if (!body.value) {
        call.reply(ApiAnswer::Error(400, body.error));
        return;
    }
    // Only replies; the caller must return right after. An unknown device is named in preference
    // to the port, since a port means nothing without its device.
    const auto missing = [&](const std::string& device, const PortRef& port) {
        call.reply(ApiAnswer::Error(404, hub_.Device(device) == nullptr
                                             ? "no device " + device
                                             : "no port \"" + port.label + "\" on " + device));
    };
    if (body.value->routes) {
        std::vector<::Route> routes;
        for (const auto& ref : *body.value->routes) {
            const auto output = Resolve(ref.device, PortKind::Output, ref.output);
            const auto input = Resolve(ref.device, PortKind::Input, ref.input);
            // The device needs a test of its own, because a port given by number resolves on any
            // device name.
            if (hub_.Device(ref.device) == nullptr || !output || !input) {
                // Reports the output if it did not resolve, else the input; for an unknown device
                // the port is ignored.
                missing(ref.device, output ? ref.input : ref.output);
                return;
            }
            routes.push_back({ref.device, *output, *input});
        }
        call.reply(ApiAnswer::From(hub_.SaveScene(call.actor, name, std::move(routes))));
        return;
    }
    std::vector<SiteModel::Outputs> outputs;
    // Relies on ParseSceneBody to set `fromCurrent` whenever `routes` is absent, as it is
    // dereferenced without a test.
    for (const auto& ref : *body.value->fromCurrent) {
        SiteModel::Outputs entry{ref.device, {}};
        for (const auto& port : ref.outputs) {
            const auto output = Resolve(ref.device, PortKind::Output, port);
            if (hub_.Device(ref.device) == nullptr || !output) {
                missing(ref.device, port);
                return;
            }
            entry.outputs.push_back(*output);
        }
        outputs.push_back(std::move(entry));
    }
    call.reply(ApiAnswer::From(hub_.SaveSceneFromCurrent(call.actor, name, outputs)));
}

void SiteApi::DeleteScene(Call& call) {
    call.reply(ApiAnswer::From(hub_.DeleteScene(call.actor, call.params.at("name"))));
}

// `force` needs the admin role even if nothing is locked. The scene is not looked up here; the hub
// judges the name, and its report decides the status.
void SiteApi::Recall(Call& call) {
    const auto force = ParseForceBody(call.request.body);
    if (!force.value) {
        call.reply(ApiAnswer::Error(400, force.error));
        return;
    }
    if (*force.value && !call.actor.admin) {
        call.reply(ApiAnswer::Error(403, "forcing a scene over locks needs the role admin"));
        return;
    }
    hub_.Recall(
        call.actor, call.params.at("name"), *force.value,
        [reply = call.reply](const SiteHub::RecallReport& report) { reply(ReportAnswer(report)); });
}

// History.

void SiteApi::History(Call& call) {
    // Parsing takes two steps, from text to parameters and from those to typed values. If the
    // first fails, `params` stays empty and the 400 carries the query's error, else that of the
    // second step.
    const auto query = ParseQuery(call.request.query);
    const auto params = query.value ? ParseHistoryParams(*query.value) : Parsed<HistoryParams>{};
    if (!params.value) {
        call.reply(ApiAnswer::Error(400, query.value ? params.error : query.error));
        return;
    }
    // Only a device that was named has to exist; an empty name skips the check and goes to the
    // model as it is.
    if (!params.value->device.empty() && hub_.Device(params.value->device) == nullptr) {
        call.reply(ApiAnswer::Error(404, "no device " + params.value->device));
        return;
    }
    QJsonArray entries;
    for (const auto& change :
         hub_.Model().History({params.value->device, params.value->since, params.value->limit})) {
        entries.append(QJsonObject{{u"id"_s, static_cast<qint64>(change.id)},
                                   {u"time"_s, IsoTime(change.time)},
                                   {u"by"_s, Q(change.by)},
                                   {u"via"_s, Q(change.via)},
                                   {u"address"_s, Q(change.address)},
                                   {u"device"_s, Q(change.device)},
                                   {u"what"_s, Q(ChangeWhat(change))},
                                   {u"before"_s, Q(change.before)},
                                   {u"after"_s, Q(change.after)},
                                   {u"ok"_s, change.ok},
                                   {u"outcome"_s, Q(change.outcome)}});
    }
    call.reply(ApiAnswer::Json(entries));
}

// `site` reaches beyond the caller's own changes, so it takes the admin role whatever the count.
// The hub reports route by route, in the same form as for a recall.
void SiteApi::Undo(Call& call) {
    const auto body = ParseUndoBody(call.request.body);
    if (!body.value) {
        call.reply(ApiAnswer::Error(400, body.error));
        return;
    }
    if (body.value->site && !call.actor.admin) {
        call.reply(ApiAnswer::Error(403, "undoing everyone's changes needs the role admin"));
        return;
    }
    hub_.Undo(
        call.actor, body.value->count, body.value->site,
        [reply = call.reply](const SiteHub::RecallReport& report) { reply(ReportAnswer(report)); });
}

// The body goes to the campaign untouched, which is why devices and rollout rules travel in the
// query.
void SiteApi::Firmware(Call& call) {
    const auto query = ParseQuery(call.request.query);
    const auto params = query.value ? ParseFirmwareParams(*query.value) : Parsed<FirmwareParams>{};
    if (!params.value) {
        call.reply(ApiAnswer::Error(400, query.value ? params.error : query.error));
        return;
    }
    // The values are matched to the fields by position, so their order must follow that of
    // RolloutRules.
    const RolloutRules rules{params.value->parallel, params.value->canary,
                             params.value->maxFailures};
    const auto started =
        firmware_.Start(call.actor, call.request.body, params.value->devices, rules);
    if (!started.result.ok()) {
        call.reply(ApiAnswer::Error(HttpStatus(started.result.error), started.result.text));
        return;
    }
    // 202 and not 200, because the campaign has only been started; the id is what FirmwareCampaign
    // takes to show how it stands.
    call.reply(ApiAnswer::Json(QJsonObject{{u"ok"_s, true}, {u"id"_s, Q(started.id)}}, 202));
}

void SiteApi::FirmwareCampaign(Call& call) {
    const auto campaign = firmware_.CampaignJson(call.params.at("id"));
    call.reply(campaign ? ApiAnswer::Json(*campaign)
                        : ApiAnswer::Error(404, "no firmware campaign " + call.params.at("id")));
}
