#pragma once

#include <QJsonObject>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "daemon/DeviceCommandText.h"
#include "daemon/firmware/SiteFirmware.h"
#include "daemon/http/ApiAnswer.h"
#include "daemon/http/ApiBodies.h"
#include "daemon/http/ApiGate.h"
#include "daemon/http/ApiRoutes.h"
#include "daemon/hub/SiteHub.h"

// One HTTP request as the API sees it, whatever server carried it.
struct ApiRequest {
    ApiMethod method = ApiMethod::Get;
    std::string path;   // still percent-encoded
    std::string query;  // still percent-encoded, without "?"
    std::string body;
    RequestCredentials credentials;
    std::string address;   // the peer's
    bool secure = false;   // came over TLS
    bool upgrade = false;  // asks for a WebSocket
};

using ApiReply = std::function<void(const ApiAnswer&)>;

// The API over the site hub: every route of the table, answered through `reply` once the hub
// has done what was asked (a device command: once the device confirmed). Runs on the event
// loop; `reply` may come later, after the call returned, and at most once.
class SiteApi {
public:
    using Clock = std::function<std::int64_t()>;  // milliseconds, for sessions and log-ins
    SiteApi(SiteHub& hub, ApiGate& gate, Clock clock);

    // Every route that has a handler; each is one of ApiRoutes().
    std::vector<ApiRouteId> Served() const;

    void Handle(const ApiRequest& request, ApiReply reply);

    // For the events' WebSocket: whether the upgrade is admitted (else the answer to send
    // instead), with the seq of ?since=SEQ when it asks to catch up.
    struct Upgrade {
        std::optional<ApiAnswer> refusal;
        std::optional<std::int64_t> since;
    };
    Upgrade AdmitEvents(const ApiRequest& request);
    // An admitted client's first messages: what came after `since`, or else a snapshot.
    std::vector<QJsonObject> Greeting(std::optional<std::int64_t> since) const;
    // {"type": "snapshot", "seq", "devices": [...], "scenes": [...]}
    QJsonObject Snapshot() const;

    // Counted into /metrics.
    void SetEventClients(std::size_t count) { eventClients_ = count; }

private:
    struct Call {
        const ApiRequest& request;
        const std::map<std::string, std::string>& params;
        Identity identity;
        Actor actor;
        ApiReply& reply;
        std::string csrf;  // the session's, when its cookie came
    };
    using Handler = void (SiteApi::*)(Call&);

    void Health(Call& call);
    void Login(Call& call);
    void Logout(Call& call);
    void Session(Call& call);
    void OpenApi(Call& call);
    void Metrics(Call& call);
    void EventsWithoutUpgrade(Call& call);
    void Devices(Call& call);
    void Device(Call& call);
    void RouteInput(Call& call);
    void Labels(Call& call);
    void DisplayName(Call& call);
    void Tags(Call& call);
    void Lock(Call& call);
    void Unlock(Call& call);
    void Edid(Call& call);
    void Name(Call& call);
    void Network(Call& call);
    void Restart(Call& call);
    void Defaults(Call& call);
    void Power(Call& call);
    void Scenes(Call& call);
    void Scene(Call& call);
    void SaveScene(Call& call);
    void DeleteScene(Call& call);
    void Recall(Call& call);
    void History(Call& call);
    void Undo(Call& call);
    void Firmware(Call& call);
    void FirmwareCampaign(Call& call);

    // The device of the path; replies 404 and answers false when it is not configured.
    bool KnownDevice(Call& call, std::string& device);
    // A port named by number or label on `device`; none when no such label.
    std::optional<int> Resolve(const std::string& device, PortKind kind, const PortRef& port) const;
    // `act(device, value)` for the device of the path and a value checked from the request;
    // else the answer 404 or 400.
    template <typename T, typename Act>
    void OnDevice(Call& call, const Parsed<T>& parsed, Act act) {
        std::string device;
        if (!KnownDevice(call, device)) {
            return;
        }
        if (!parsed.value) {
            call.reply(ApiAnswer::Error(400, parsed.error));
            return;
        }
        act(device, *parsed.value);
    }
    // A command checked from outside text, sent once the device is known.
    void Checked(Call& call, const ParsedCommand& parsed);
    void Send(Call& call, const std::string& device, const DeviceCommand& command);
    QJsonObject SceneJson(const ::Scene& scene) const;
    // {"user", "role", "csrf", "idle_minutes"}: the log-in's answer, and the session's.
    QJsonObject SessionJson(const Identity& identity, const std::string& csrf) const;

    static const std::map<ApiRouteId, Handler>& Handlers();

    SiteHub& hub_;
    SiteFirmware firmware_{hub_};
    ApiGate& gate_;
    Clock clock_;
    std::size_t eventClients_ = 0;
};

// A recall's or undo's report: {"ok", "routes": [{"device", "output", "input", "ok", "text"}]}
// with "error" when not ok.
ApiAnswer ReportAnswer(const SiteHub::RecallReport& report);
