// The history of changes, and undo.
#include <algorithm>
#include <tuple>

#include "daemon/site/SiteModel.h"
#include "daemon/site/SiteTags.h"

namespace {

bool Undoable(const Change& change) {
    switch (change.kind) {
        case ChangeKind::Route:
        case ChangeKind::InputLabel:
        case ChangeKind::OutputLabel:
        case ChangeKind::DeviceName:
        case ChangeKind::DeviceTags:
            // Only a change that succeeded, is not itself an undo and has not been set back yet,
            // so repeated undos walk further back instead of swinging between two values.
            return change.ok && !change.undo && !change.undone;
        case ChangeKind::Lock:
        case ChangeKind::Scene:
        case ChangeKind::Command:  // a restart or an EDID sent is not taken back
            return false;
    }
    return false;
}

// Sets `state` to the value a change of this kind had before.
void SetBack(SiteDeviceState& state, const Change& change) {
    // Label numbers start at 1, the arrays at 0. PlanUndo handles routes itself and Undoable keeps
    // locks, scenes and commands out, so the last group does nothing.
    switch (change.kind) {
        case ChangeKind::InputLabel:
            state.inputLabels[change.number - 1] = change.before;
            break;
        case ChangeKind::OutputLabel:
            state.outputLabels[change.number - 1] = change.before;
            break;
        case ChangeKind::DeviceName:
            state.displayName = change.before;
            break;
        case ChangeKind::DeviceTags:
            state.tags = TagsFromText(change.before);
            break;
        case ChangeKind::Route:
        case ChangeKind::Lock:
        case ChangeKind::Scene:
        case ChangeKind::Command:
            break;
    }
}

}  // namespace

// An empty device matches every device, and `since` includes its own moment. The result is oldest
// first, as in state_.history.
std::vector<Change> SiteModel::History(const HistoryQuery& query) const {
    std::vector<Change> found;
    for (const Change& change : state_.history) {
        if ((query.device.empty() || change.device == query.device) && change.time >= query.since) {
            found.push_back(change);
        }
    }
    // The limit keeps the newest: of 10 found with a limit of 3, the first 7 are erased. 0 means
    // no limit.
    if (query.limit != 0 && found.size() > query.limit) {
        found.erase(found.begin(), found.end() - static_cast<std::ptrdiff_t>(query.limit));
    }
    return found;
}

// Picks the last `count` undoable changes and groups them by what they changed. Labels, names and
// tags are committed here; routes are only sorted into writes, refused and unknown for the caller.
SiteModel::UndoPlan SiteModel::PlanUndo(const Actor& actor, std::size_t count, bool site) {
    UndoPlan plan;
    if (count == 0) {
        plan.error = "Undo needs a count of at least 1.";
        return plan;
    }
    // The changes to set back, newest first; several of one thing go back to the oldest one's
    // value before.
    struct Found {
        // These point into state_.history, which Commit changes, so they are used only before it.
        const Change* newest = nullptr;
        const Change* oldest = nullptr;
        std::vector<std::int64_t> ids;
    };
    std::map<std::tuple<std::string, ChangeKind, int>, Found> targets;
    std::size_t picked = 0;
    for (auto it = state_.history.rbegin(); it != state_.history.rend() && picked < count; ++it) {
        // Skipped entries do not count towards `count`: those that cannot be undone, those of
        // other users unless `site` is set, and those of devices no longer served.
        if (!Undoable(*it) || (!site && it->by != actor.user) || Device(it->device) == nullptr) {
            continue;
        }
        Found& found = targets[{it->device, it->kind, it->number}];
        // The walk goes back in time, so the first hit stays the newest and each further one
        // becomes the oldest.
        found.newest = found.newest != nullptr ? found.newest : &*it;
        found.oldest = &*it;
        found.ids.push_back(it->id);
        ++picked;
    }
    if (picked == 0) {
        plan.error = site ? "Nothing to undo." : "Nothing of " + actor.user + " to undo.";
        return plan;
    }
    SiteWrite write;
    for (const auto& [target, found] : targets) {
        const Change& oldest = *found.oldest;
        if (oldest.kind == ChangeKind::Route) {
            // No earlier input was recorded, so there is no route to go back to; the ids are
            // reported and stay not undone.
            if (oldest.before.empty()) {
                plan.unknown.insert(plan.unknown.end(), found.ids.begin(), found.ids.end());
                continue;
            }
            UndoWrite undo{{oldest.device, oldest.number, std::stoi(oldest.before)}, found.ids};
            if (std::string error = CheckRoute(actor, undo.route, false); !error.empty()) {
                plan.refused.emplace_back(std::move(undo), error);
            } else {
                plan.writes.push_back(std::move(undo));
            }
            continue;
        }
        // Labels, names and tags need no device: they are set back here, in one change.
        SiteDeviceState& next =
            write.devices.try_emplace(oldest.device, *Device(oldest.device)).first->second;
        SetBack(next, oldest);
        Change change = NewChange(actor, oldest.device, oldest.kind, oldest.number);
        change.undo = true;
        // One entry covers the group: a label changed from A to B and then from B to C is recorded
        // as C to A, and both ids are marked undone.
        change.before = found.newest->after;
        change.after = oldest.before;
        write.changes.push_back(change);
        write.undone.insert(write.undone.end(), found.ids.begin(), found.ids.end());
        plan.applied += found.ids.size();
    }
    if (!write.changes.empty()) {
        if (std::string error = Commit(std::move(write)); !error.empty()) {
            // Nothing of the undo is made: the routes stay where they are, too.
            return UndoPlan{error, {}, {}, {}, 0};
        }
    }
    return plan;
}
