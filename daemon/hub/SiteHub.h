#pragma once

#include <QJsonObject>
#include <QObject>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "daemon/DaemonConfig.h"
#include "daemon/DeviceLink.h"
#include "daemon/hub/CommandSeconds.h"
#include "daemon/hub/HubEvents.h"
#include "daemon/site/SiteModel.h"

class HubJournal;
class SiteDatabase;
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
// the device, records the change and its outcome, and publishes the event. Guard: a state read
// that finds a locked output changed sets it back at once (recorded by the guard). Runs on the
// event loop; callbacks run there too, never inside the call that was given them. Events are
// published as soon as the hub sees the change, inside the handler that saw it.
class SiteHub : public QObject {
    Q_OBJECT
public:
    struct Settings {
        std::vector<DeviceConfig> devices;
        std::string databasePath;  // the site database in the state folder
        SiteRetention retention;
    };
    // Opens the database (an unreadable or corrupt file: nullptr and `error`, never reset).
    // `clock` defaults to the system's.
    static std::unique_ptr<SiteHub> Open(const Settings& settings, DeviceLinkFactory factory,
                                         std::string& error, SiteClock clock = {});
    ~SiteHub() override;

    void Start();  // opens every device
    // Closes every link for good; waiting requests end with an error that says so.
    void Stop();
    // SIGHUP: devices added, removed or changed; unchanged ones keep their link (a device whose
    // command list alone changed keeps it too). The database path stays as opened.
    void Reload(const Settings& settings);

    // Devices.
    std::vector<std::string> DeviceIds() const;  // in the configuration's order
    SiteDevice* Device(const std::string& id);   // nullptr when not configured
    bool IsOnline(const std::string& id) const;
    // The state JSON of `lumarixctl status --json` (its keys null before the first read) plus
    // "id", "online", "display_name", "labels" {"inputs": [8], "outputs": [8]}, "locks"
    // [8 × null | {"owner", "since"}] ("since" as ISO 8601 UTC text) and "tags" {"room",
    // "rack"}; an empty object for an unknown id.
    QJsonObject DeviceJson(const std::string& id) const;

    // Commands. `output` 0 is every output (refused when any of them is locked by another).
    // Inputs and outputs may come as labels: the front end resolves them with Model().FindPort
    // first.
    void Route(const Actor& actor, const std::string& device, int input, int output, bool force,
               HubDone done);
    // Every other device command (EDID, name, IP record, restart, defaults, power); a route
    // given here goes through Route without force.
    void Execute(const Actor& actor, const std::string& device, const DeviceCommand& command,
                 HubDone done);

    // Model changes, answered at once (stored before they return).
    HubResult Lock(const Actor& actor, const std::string& device, int output);
    HubResult Unlock(const Actor& actor, const std::string& device, int output);
    // Either or both arrays; all labels checked before any is stored.
    HubResult SetLabels(const Actor& actor, const std::string& device,
                        const std::optional<std::array<std::string, kSitePorts>>& inputs,
                        const std::optional<std::array<std::string, kSitePorts>>& outputs);
    HubResult SetDisplayName(const Actor& actor, const std::string& device,
                             const std::string& name);
    HubResult SetTags(const Actor& actor, const std::string& device, const DeviceTags& tags);

    // Scenes.
    HubResult SaveScene(const Actor& actor, const std::string& name, std::vector<::Route> routes);
    HubResult SaveSceneFromCurrent(const Actor& actor, const std::string& name,
                                   const std::vector<SiteModel::Outputs>& outputs);
    HubResult DeleteScene(const Actor& actor, const std::string& name);
    struct RouteOutcome {
        ::Route route;
        HubResult result;
    };
    struct RecallReport {
        // NotFound for no such scene (BadInput: nothing to undo); else None when every route
        // went well, or the first failure's error with a text that counts the failures.
        HubResult result;
        std::vector<RouteOutcome> routes;  // each route sent or refused
    };
    using RecallDone = std::function<void(const RecallReport&)>;
    // Sends only what differs, the devices in parallel.
    void Recall(const Actor& actor, const std::string& name, bool force, RecallDone done);
    // The last `count` changes of the actor's user (of everyone when `site`). Labels, names and
    // tags go back at once; routes are sent as for a recall.
    void Undo(const Actor& actor, std::size_t count, bool site, RecallDone done);

    const SiteModel& Model() const;
    HubEvents& Events();

    // For /metrics.
    struct DeviceCounters {
        std::map<std::string, std::uint64_t> commands;  // by result: "ok", "failed", "timeout",
                                                        // "offline"
        std::uint64_t pollFailures = 0;
    };
    const DeviceCounters& Counters(const std::string& device) const;
    // Seconds from a command's start to its end, every command of the site.
    const std::vector<double>& CommandSecondsBuckets() const;        // the histogram's upper bounds
    const std::vector<std::uint64_t>& CommandSecondsCounts() const;  // cumulative per bucket
    double CommandSecondsSum() const;
    std::uint64_t CommandCount() const;

private:
    struct Batch;
    SiteHub(const Settings& settings, DeviceLinkFactory factory, SiteClock clock,
            std::unique_ptr<SiteDatabase> database, SiteState state);

    void AddDevice(const DeviceConfig& config);
    void BuildModel(SiteState state);
    void DeviceStateRead(const std::string& id);
    void DeviceAvailability(const std::string& id, bool online);
    // Sends `command` through the device, then counts it and hands over its outcome.
    void Send(const std::string& device, const DeviceCommand& command, HubDone done);
    // Sends one route and records it in the history with RouteDone.
    void SendRoute(const Actor& actor, const ::Route& route, std::vector<std::int64_t> undoes,
                   HubDone done);
    // Sends the routes of a recall or an undo, each device's in order, the devices in parallel.
    void RunBatch(const Actor& actor,
                  std::vector<std::pair<::Route, std::vector<std::int64_t>>> writes,
                  std::vector<RouteOutcome> refused, RecallDone done, std::string note = {});
    // Runs a model change and publishes what it changed; its error mapped to a HubError.
    HubResult ChangeModel(const Actor& actor, const std::string& device,
                          const std::function<std::string()>& change, HubError refusal);
    // Publishes the events of what the model holds now that differs from `before`, and the
    // new entries of the history.
    void PublishChanges(const std::string& by, const std::map<std::string, SiteDeviceState>& before,
                        const std::map<std::string, Scene>& scenesBefore);
    void PublishState(const std::string& id, const std::string& by);
    void PublishHistory();
    // Calls `done` from the event loop, unless the hub is gone by then.
    void Later(std::function<void()> done);

    Settings settings_;
    DeviceLinkFactory factory_;
    SiteClock clock_;
    std::unique_ptr<SiteDatabase> database_;
    std::unique_ptr<HubJournal> journal_;
    std::unique_ptr<SiteModel> model_;
    HubEvents events_;
    std::vector<std::unique_ptr<SiteDevice>> devices_;   // in the configuration's order
    std::map<std::string, QByteArray> publishedState_;   // the last "state" event's, as its text
    std::set<std::pair<std::string, int>> settingBack_;  // guard routes on their way
    std::int64_t publishedHistory_ = 0;                  // the last change published
    bool started_ = false;
    mutable std::map<std::string, DeviceCounters> counters_;
    CommandSeconds seconds_;
};
