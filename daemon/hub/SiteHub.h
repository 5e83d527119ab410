#pragma once

// CONTRACT DRAFT (the lead's): the shape every front end binds. The hub engineer implements it
// and may refine details, but keeps names and meaning so that daemon/http and daemon/mqtt build
// on it. Delete this paragraph once implemented.

#include <QJsonObject>
#include <QObject>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "daemon/DaemonConfig.h"
#include "daemon/DeviceLink.h"
#include "daemon/hub/HubEvents.h"
#include "daemon/site/SiteModel.h"

class SiteDevice;  // one device's link, command queue, retries and last state (daemon/hub)

// How a request through the hub ended. The front ends map `error` to their own terms (HTTP
// status, MQTT result message, lumarixctl exit status); `text` is the device's confirmation
// when ok, else a sentence that says what went wrong (naming a lock's owner, the device, ...).
enum class HubError {
    None,
    BadInput,  // HTTP 400
    NotFound,  // 404: no such device, scene, input or output label
    Locked,    // 409: an output locked by someone else
    Offline,   // 503: the device is offline
    Timeout,   // 504: the device did not confirm in time
    Failed,    // 502: the device answered otherwise, or refused
    Storage,   // 500: the site database did not take the change
};
struct HubResult {
    HubError error = HubError::None;
    std::string text;
    bool ok() const { return error == HubError::None; }
};
using HubDone = std::function<void(const HubResult&)>;

// The site's hub: every configured device (its SiteDevice), the site model and its database, and
// the feed of events. Every front end calls it with the actor who asks; it checks locks, drives
// the device, records the change and its outcome, and publishes the event. Guard: a poll that
// finds a locked output changed sets it back at once (recorded by the guard). Runs on the
// event loop; callbacks run there too, never inside the call that was given them.
class SiteHub : public QObject {
    Q_OBJECT
public:
    struct Settings {
        std::vector<DeviceConfig> devices;
        std::string databasePath;  // the site database in the state folder
        SiteRetention retention;
    };
    // Opens the database (an unreadable or corrupt file: nullptr and `error`, never reset).
    static std::unique_ptr<SiteHub> Open(const Settings& settings, DeviceLinkFactory factory,
                                         std::string& error, SiteClock clock = {});
    ~SiteHub() override;

    void Start();  // opens every device
    void Stop();   // closes every link; waiting requests end with an error that says so
    // SIGHUP: devices added, removed or changed; unchanged ones keep their link.
    void Reload(const Settings& settings);

    // Devices.
    std::vector<std::string> DeviceIds() const;  // in the configuration's order
    SiteDevice* Device(const std::string& id);   // nullptr when not configured
    bool IsOnline(const std::string& id) const;
    // The state JSON of `lumarixctl status --json` plus "id", "online", "display_name",
    // "labels" {"inputs": [8], "outputs": [8]}, "locks" [8 × null | {"owner", "since"}] and
    // "tags" {"room", "rack"}; an empty object for an unknown id.
    QJsonObject DeviceJson(const std::string& id) const;

    // Commands. `output` 0 is every output. Inputs and outputs may come as labels: the front
    // end resolves them with Model().FindPort first.
    void Route(const Actor& actor, const std::string& device, int input, int output, bool force,
               HubDone done);
    // Every other device command (EDID, name, IP record, restart, defaults, power).
    void Execute(const Actor& actor, const std::string& device, const DeviceCommand& command,
                 HubDone done);

    // Model changes, answered at once (stored before they return).
    HubResult Lock(const Actor& actor, const std::string& device, int output);
    HubResult Unlock(const Actor& actor, const std::string& device, int output);
    // Either or both arrays; all labels checked before any is stored.
    HubResult SetLabels(const Actor& actor, const std::string& device,
                        const std::optional<std::array<std::string, kSitePorts>>& inputs,
                        const std::optional<std::array<std::string, kSitePorts>>& outputs);
    HubResult SetDisplayName(const Actor& actor, const std::string& device, const std::string& name);
    HubResult SetTags(const Actor& actor, const std::string& device, const DeviceTags& tags);

    // Scenes.
    HubResult SaveScene(const Actor& actor, const std::string& name, std::vector<Route> routes);
    HubResult SaveSceneFromCurrent(const Actor& actor, const std::string& name,
                                   const std::vector<SiteModel::Outputs>& outputs);
    HubResult DeleteScene(const Actor& actor, const std::string& name);
    struct RouteOutcome {
        Route route;
        HubResult result;
    };
    struct RecallReport {
        HubResult result;  // NotFound for no such scene; else None when every route went well
        std::vector<RouteOutcome> routes;  // each route sent or refused
    };
    // Sends only what differs, the devices in parallel.
    void Recall(const Actor& actor, const std::string& name, bool force,
                std::function<void(const RecallReport&)> done);
    // The last `count` changes of the actor's user (of everyone when `site`).
    void Undo(const Actor& actor, std::size_t count, bool site,
              std::function<void(const RecallReport&)> done);

    const SiteModel& Model() const;
    HubEvents& Events();

    // For /metrics.
    struct DeviceCounters {
        std::map<std::string, std::uint64_t> commands;  // by result: "ok", "failed", ...
        std::uint64_t pollFailures = 0;
    };
    const DeviceCounters& Counters(const std::string& device) const;
    // Seconds from a command's start to its end, every command of the site.
    const std::vector<double>& CommandSecondsBuckets() const;  // the histogram's upper bounds
    const std::vector<std::uint64_t>& CommandSecondsCounts() const;  // cumulative per bucket
    double CommandSecondsSum() const;
    std::uint64_t CommandCount() const;
};
