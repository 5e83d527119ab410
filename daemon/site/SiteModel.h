#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "daemon/site/SiteJournal.h"
#include "daemon/site/SiteTypes.h"

// How much history the site keeps.
struct SiteRetention {
    std::int64_t maxAgeMs = 0;  // 0: no limit by age
    std::size_t maxCount = 0;   // 0: no limit by count
};

// The site model: what lumarixd knows of its devices beyond their own state (labels, display
// names and tags, locks, scenes, the history of changes), one instance shared by every front
// end. It never talks to a device: a front end asks it, drives the device itself, and tells it
// what came of it. Every operation that changes something is stored through the journal before
// it returns success; on a failed store nothing changes and the error says why.
//
// How a front end drives a route:
//   1. error = model.CheckRoute(actor, route, force)   // refused: a lock of another, by name
//   2. send the route to the device (the model is not involved)
//   3. model.RouteDone(actor, route, ok, device's answer)  // history, current route
//
// Polls: every state the device reports goes to ReportRoutes(device, routes). It keeps the
// current routes (for scenes' "active" and the guard) and records changes made elsewhere (the
// front panel, another program) with no user and the front end "device". Its setBack are the
// routes of locked outputs that changed anyway: send each and report it with
// RouteDone(GuardActor(), ...).
//
// Scenes: PlanRecall(actor, name, force) answers, per device, only the routes that differ from
// the current ones (drive the devices in parallel), and those that a lock refuses; report each
// route sent with RouteDone. SceneActive(name) holds while every route of it is current.
//
// Undo: PlanUndo(actor, count, site) sets labels, names and tags back at once and answers the
// routes to send; report each with RouteDone(actor, write.route, ok, text, write.undoes).
//
// At start: SiteDatabase::Open(SiteDatabasePath(folder)); on an error stop with its message
// (the file is never reset), else build the model on its state and itself as the journal.
// Retention applies as changes arrive.
//
// Roles are the front ends' business (who may set labels, route, undo others' changes); the
// model knows only an actor's user and whether it may force a lock (admin).
//
// Not thread-safe: call it, and the database, from the service's event loop.
class SiteModel {
public:
    // `devices`: the ids the configuration names. `state`: what the journal held (devices it
    // holds that the configuration no longer names are kept but not served).
    SiteModel(const std::vector<std::string>& devices, SiteState state, SiteJournal& journal,
              SiteClock clock, SiteRetention retention = {});

    std::vector<std::string> DeviceIds() const;
    // nullptr for a device the configuration does not name.
    const SiteDeviceState* Device(const std::string& device) const;
    const SiteState& State() const { return state_; }

    // Labels, display names and tags. An empty label or display name is the default.
    std::string Label(const std::string& device, PortKind kind, int number) const;
    std::string DisplayName(const std::string& device) const;
    std::string SetLabel(const Actor& actor, const std::string& device, PortKind kind, int number,
                         const std::string& label);
    // Several labels of one device in one change: all of them stored, or none.
    struct LabelChange {
        PortKind kind;
        int number;
        std::string label;
    };
    std::string SetLabels(const Actor& actor, const std::string& device,
                          const std::vector<LabelChange>& labels);
    std::string SetDisplayName(const Actor& actor, const std::string& device,
                               const std::string& name);
    std::string SetTags(const Actor& actor, const std::string& device, const DeviceTags& tags);
    // A port named by its number ("3") or by its label, as the device shows it.
    std::optional<int> FindPort(const std::string& device, PortKind kind,
                                const std::string& numberOrLabel) const;

    // Locks and routes.
    std::string Lock(const Actor& actor, const std::string& device, int output);
    std::string Unlock(const Actor& actor, const std::string& device, int output);
    std::string CheckRoute(const Actor& actor, const Route& route, bool force) const;
    std::string RouteDone(const Actor& actor, const Route& route, bool ok,
                          const std::string& outcome, const std::vector<std::int64_t>& undoes = {});
    // Records a device command other than a route, once the device answered: `what` ("edid input
    // 3", "restart"), `sent` the value it carried.
    std::string CommandDone(const Actor& actor, const std::string& device, const std::string& what,
                            const std::string& sent, bool ok, const std::string& outcome);
    struct RouteReport {
        std::vector<Route> setBack;  // locked outputs to set back
        std::string error;           // the report could not be stored
    };
    RouteReport ReportRoutes(const std::string& device,
                             const std::array<std::optional<int>, kSitePorts>& routes);

    // Scenes.
    struct Outputs {
        std::string device;
        std::vector<int> outputs;
    };
    struct RecallPlan {
        std::string error;                                   // no such scene
        std::map<std::string, std::vector<Route>> writes;    // per device, what differs
        std::vector<std::pair<Route, std::string>> refused;  // with the lock's error
    };
    std::string SaveScene(const Actor& actor, const std::string& name, std::vector<Route> routes);
    std::string SaveSceneFromCurrent(const Actor& actor, const std::string& name,
                                     const std::vector<Outputs>& outputs);
    std::string DeleteScene(const Actor& actor, const std::string& name);
    const Scene* FindScene(const std::string& name) const;
    bool SceneActive(const std::string& name) const;
    RecallPlan PlanRecall(const Actor& actor, const std::string& name, bool force) const;

    // History and undo.
    struct HistoryQuery {
        std::string device;      // empty: every device and the scenes
        std::int64_t since = 0;  // entries at or after this time
        std::size_t limit = 0;   // the newest so many, 0: all
    };
    struct UndoWrite {
        Route route;
        std::vector<std::int64_t> undoes;  // the entries it sets back
    };
    struct UndoPlan {
        std::string error;
        std::vector<UndoWrite> writes;                           // routes to send
        std::vector<std::pair<UndoWrite, std::string>> refused;  // a lock of another
        std::vector<std::int64_t> unknown;  // routes with no known input before them
        std::size_t applied = 0;            // labels, names and tags set back already
    };
    std::vector<Change> History(const HistoryQuery& query) const;
    // The last `count` changes of the actor's user, or of everyone when `site`.
    UndoPlan PlanUndo(const Actor& actor, std::size_t count, bool site);

private:
    std::string DeviceError(const std::string& device) const;
    std::string PortError(const std::string& device, int number) const;
    std::string LockedError(const std::string& device, int output, const std::string& owner) const;
    static SiteWrite DeviceWrite(const std::string& device, const SiteDeviceState& state,
                                 const Change& change);
    Change NewChange(const Actor& actor, const std::string& device, ChangeKind kind,
                     int number) const;
    // Stores `write` (giving its changes their ids and pruning the history) and, once stored,
    // applies it.
    std::string Commit(SiteWrite write);

    std::vector<std::string> ids_;  // in the configuration's order
    std::set<std::string> served_;
    SiteState state_;
    SiteJournal& journal_;
    SiteClock clock_;
    SiteRetention retention_;
    std::int64_t nextId_ = 1;
};
