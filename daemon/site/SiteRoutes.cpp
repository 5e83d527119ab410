// Routes, locks and the guard that holds a locked output's route.
#include "daemon/site/SiteModel.h"

namespace {

std::string InputText(const std::optional<int>& input) {
    return input ? std::to_string(*input) : std::string();
}

}  // namespace

// Locking an output one already owns succeeds without a write, so the first lock's time and held
// input stay. An admin takes over another's lock without any force flag, and the history entry
// then shows the former owner before and the new one after.
std::string SiteModel::Lock(const Actor& actor, const std::string& device, int output) {
    if (std::string error = PortError(device, output); !error.empty()) {
        return error;
    }
    if (actor.user.empty()) {
        return "A lock needs an owner.";
    }
    // A copy: the model's own state must stay as it is until Commit has stored the change.
    SiteDeviceState next = *Device(device);
    std::optional<OutputLock>& lock = next.locks[output - 1];
    if (lock && lock->owner == actor.user) {
        return {};
    }
    if (lock && !actor.admin) {
        return LockedError(device, output, lock->owner);
    }
    Change change = NewChange(actor, device, ChangeKind::Lock, output);
    change.before = lock ? lock->owner : std::string();
    change.after = actor.user;
    // Replaces the lock that `before` was just read from, so this has to come after it. The held
    // input is empty while the route is unknown; RouteDone or ReportRoutes fills it in later.
    lock = OutputLock{actor.user, change.time, next.routes[output - 1]};
    return Commit(DeviceWrite(device, next, change));
}

// Unlocking a free output succeeds and leaves no history entry.
std::string SiteModel::Unlock(const Actor& actor, const std::string& device, int output) {
    if (std::string error = PortError(device, output); !error.empty()) {
        return error;
    }
    SiteDeviceState next = *Device(device);
    std::optional<OutputLock>& lock = next.locks[output - 1];
    if (!lock) {
        return {};
    }
    if (lock->owner != actor.user && !actor.admin) {
        return LockedError(device, output, lock->owner);
    }
    Change change = NewChange(actor, device, ChangeKind::Lock, output);
    // The owner must be read before the reset. `after` stays empty, which marks the output as
    // free.
    change.before = lock->owner;
    lock.reset();
    return Commit(DeviceWrite(device, next, change));
}

std::string SiteModel::LockedError(const std::string& device, int output,
                                   const std::string& owner) const {
    return Label(device, PortKind::Output, output) + " of " + DisplayName(device) +
           " is locked by " + owner + ".";
}

// Only a check: it changes nothing and records nothing. Another's lock yields only when force and
// admin come together, so an admin who does not ask for force is refused like anyone else.
std::string SiteModel::CheckRoute(const Actor& actor, const Route& route, bool force) const {
    if (std::string error = PortError(route.device, route.output); !error.empty()) {
        return error;
    }
    if (route.input < 1 || route.input > kSitePorts) {
        return PortError(route.device, route.input);
    }
    const std::optional<OutputLock>& lock = Device(route.device)->locks[route.output - 1];
    if (lock && lock->owner != actor.user && !(force && actor.admin)) {
        return LockedError(route.device, route.output, lock->owner);
    }
    return {};
}

// Records what the device answered, whether it took the route or not. Locks are not looked at
// here, so CheckRoute has to come before the route is sent.
std::string SiteModel::RouteDone(const Actor& actor, const Route& route, bool ok,
                                 const std::string& outcome,
                                 const std::vector<std::int64_t>& undoes) {
    if (std::string error = PortError(route.device, route.output); !error.empty()) {
        return error;
    }
    SiteDeviceState next = *Device(route.device);
    Change change = NewChange(actor, route.device, ChangeKind::Route, route.output);
    // The known route is read before it is replaced below. If output 3 showed input 5 and is now
    // set to 2, the entry holds "5" and "2".
    change.before = InputText(next.routes[route.output - 1]);
    change.after = std::to_string(route.input);
    change.ok = ok;
    change.outcome = outcome;
    change.undo = !undoes.empty();
    // `next` is still unchanged here, so for a refused route the write carries the history entry
    // but no new route.
    SiteWrite write = DeviceWrite(route.device, next, change);
    if (ok) {
        // A route that passed the check is the one a lock holds from now on.
        SiteDeviceState& changed = write.devices[route.device];
        changed.routes[route.output - 1] = route.input;
        if (std::optional<OutputLock>& lock = changed.locks[route.output - 1]) {
            lock->input = route.input;
        }
        // Entries are marked as undone only once the device took the route; a refused one leaves
        // them as they were.
        write.undone = undoes;
    }
    return Commit(std::move(write));
}

// The write holds a history entry and no device state, so a command never alters what the model
// knows of routes, labels or locks.
std::string SiteModel::CommandDone(const Actor& actor, const std::string& device,
                                   const std::string& what, const std::string& sent, bool ok,
                                   const std::string& outcome) {
    if (std::string error = DeviceError(device); !error.empty()) {
        return error;
    }
    Change change = NewChange(actor, device, ChangeKind::Command, 0);
    change.subject = what;
    change.after = sent;
    change.ok = ok;
    change.outcome = outcome;
    SiteWrite write;
    write.changes.push_back(std::move(change));
    return Commit(std::move(write));
}

// Compares the report with the known routes output by output and gathers all differences into one
// write. Say output 2 is locked on input 3 and the device reports 5: the entry reads "3" to "5",
// the known route becomes 5, the lock keeps 3, and setBack asks for input 3 on output 2. Once that
// is sent and reported through RouteDone, the known route is 3 again.
SiteModel::RouteReport SiteModel::ReportRoutes(
    const std::string& device, const std::array<std::optional<int>, kSitePorts>& routes) {
    if (Device(device) == nullptr) {
        return {{}, DeviceError(device)};
    }
    SiteDeviceState next = *Device(device);
    SiteWrite write;
    std::vector<Route> setBack;
    for (int k = 0; k < kSitePorts; ++k) {
        const std::optional<int>& reported = routes[k];
        // An output missing from the report keeps its last known route.
        if (!reported || reported == next.routes[k]) {
            continue;
        }
        // The first route seen is no change; one that differs from what is known was made
        // elsewhere: the front panel or another program on the device's link.
        if (next.routes[k]) {
            Change change = NewChange({"", "device", "", false}, device, ChangeKind::Route, k + 1);
            change.before = InputText(next.routes[k]);
            change.after = InputText(reported);
            write.changes.push_back(change);
        }
        // Has to follow the history entry above, which still needs the old route.
        next.routes[k] = reported;
        if (std::optional<OutputLock>& lock = next.locks[k]) {
            // A lock taken before the route was known adopts the first input reported, and from
            // then on holds that one.
            if (!lock->input) {
                lock->input = reported;
            } else if (lock->input != reported) {
                setBack.push_back({device, k + 1, *lock->input});
            }
        }
    }
    // Polls mostly bring nothing new; leaving here keeps them from writing to the journal each
    // time.
    if (next == *Device(device)) {
        return {};
    }
    write.devices[device] = next;
    // On a failed store the known routes stay old, so the next report finds the same differences
    // again; setBack is therefore dropped here.
    if (std::string error = Commit(std::move(write)); !error.empty()) {
        return {{}, error};
    }
    return {setBack, {}};
}
