/*
 * Keeps the site's state in memory and lets it change only through Commit. The setters check their
 * input, edit a copy of the device's state and describe the difference as a SiteWrite with history
 * entries. Commit numbers the entries, applies retention, hands the write to the journal and takes
 * it over into state_ only when that succeeded. Methods that change something return an empty text
 * on success, also when there was nothing to change, else the reason.
 */
#include "daemon/site/SiteModel.h"

#include <algorithm>

#include "daemon/site/SiteNames.h"
#include "daemon/site/SiteTags.h"

SiteWrite SiteModel::DeviceWrite(const std::string& device, const SiteDeviceState& state,
                                 const Change& change) {
    SiteWrite write;
    write.devices[device] = state;
    write.changes.push_back(change);
    return write;
}

SiteModel::SiteModel(const std::vector<std::string>& devices, SiteState state, SiteJournal& journal,
                     SiteClock clock, SiteRetention retention)
    : ids_(devices),
      served_(devices.begin(), devices.end()),
      state_(std::move(state)),
      journal_(journal),
      clock_(std::move(clock)),
      retention_(retention) {
    // Every served device gets an entry, if only a blank one, so the at() in Device finds it.
    // Loaded devices that are not served keep their state, but Device does not show them.
    for (const std::string& id : ids_) {
        state_.devices.try_emplace(id);
    }
    // The history is oldest first, so its last entry has the highest id.
    if (!state_.history.empty()) {
        nextId_ = state_.history.back().id + 1;
    }
}

std::vector<std::string> SiteModel::DeviceIds() const {
    return ids_;
}

// Null for a device not served. The pointer leads into state_, which Commit overwrites, so the
// setters copy the state before they edit it.
const SiteDeviceState* SiteModel::Device(const std::string& device) const {
    if (served_.count(device) == 0) {
        return nullptr;
    }
    return &state_.devices.at(device);
}

std::string SiteModel::DeviceError(const std::string& device) const {
    return Device(device) == nullptr ? "No device " + device + " in this site." : std::string();
}

std::string SiteModel::PortError(const std::string& device, int number) const {
    if (std::string error = DeviceError(device); !error.empty()) {
        return error;
    }
    if (number < 1 || number > kSitePorts) {
        return "Inputs and outputs are numbered 1 to " + std::to_string(kSitePorts) + ".";
    }
    return {};
}

// An unknown device or number gets the default label instead of an error, and the array is not
// touched for it.
std::string SiteModel::Label(const std::string& device, PortKind kind, int number) const {
    const SiteDeviceState* state = Device(device);
    if (state == nullptr || number < 1 || number > kSitePorts) {
        return DefaultPortLabel(kind, number);
    }
    const auto& labels = kind == PortKind::Input ? state->inputLabels : state->outputLabels;
    const std::string& own = labels[number - 1];
    return own.empty() ? DefaultPortLabel(kind, number) : own;
}

std::string SiteModel::DisplayName(const std::string& device) const {
    const SiteDeviceState* state = Device(device);
    return state == nullptr || state->displayName.empty() ? device : state->displayName;
}

std::string SiteModel::SetLabel(const Actor& actor, const std::string& device, PortKind kind,
                                int number, const std::string& label) {
    return SetLabels(actor, device, {{kind, number, label}});
}

std::string SiteModel::SetLabels(const Actor& actor, const std::string& device,
                                 const std::vector<LabelChange>& labels) {
    if (std::string error = DeviceError(device); !error.empty()) {
        return error;
    }
    // The whole list is checked before the first edit, so one bad label refuses them all.
    for (const LabelChange& label : labels) {
        if (std::string error = PortError(device, label.number); !error.empty()) {
            return error;
        }
        if (std::string error = CheckSiteName(label.label); !error.empty()) {
            return error;
        }
    }
    SiteWrite write;
    SiteDeviceState next = *Device(device);
    for (const auto& [kind, number, label] : labels) {
        // A reference into the copy: when a port comes twice in the list, the second entry is
        // compared with the result of the first, and its `before` holds that value.
        std::string& own =
            (kind == PortKind::Input ? next.inputLabels : next.outputLabels)[number - 1];
        // A label equal to the default is the default, so that defaults stay defaults.
        const std::string stored = label == DefaultPortLabel(kind, number) ? std::string() : label;
        if (own == stored) {
            continue;
        }
        Change change = NewChange(
            actor, device,
            kind == PortKind::Input ? ChangeKind::InputLabel : ChangeKind::OutputLabel, number);
        change.before = own;
        change.after = stored;
        own = stored;
        write.changes.push_back(change);
    }
    // Nothing differs, so neither the journal nor the history gets an entry.
    if (write.changes.empty()) {
        return {};
    }
    write.devices[device] = next;
    return Commit(std::move(write));  // one transaction: all of them or none
}

std::string SiteModel::SetDisplayName(const Actor& actor, const std::string& device,
                                      const std::string& name) {
    if (std::string error = DeviceError(device); !error.empty()) {
        return error;
    }
    if (std::string error = CheckSiteName(name); !error.empty()) {
        return error;
    }
    SiteDeviceState next = *Device(device);
    // A name equal to the id is stored as empty, which DisplayName reads as the id.
    const std::string stored = name == device ? std::string() : name;
    if (next.displayName == stored) {
        return {};
    }
    Change change = NewChange(actor, device, ChangeKind::DeviceName, 0);
    change.before = next.displayName;
    change.after = stored;
    next.displayName = stored;
    return Commit(DeviceWrite(device, next, change));
}

std::string SiteModel::SetTags(const Actor& actor, const std::string& device,
                               const DeviceTags& tags) {
    if (std::string error = DeviceError(device); !error.empty()) {
        return error;
    }
    for (const std::string* tag : {&tags.room, &tags.rack}) {
        if (std::string error = CheckSiteName(*tag); !error.empty()) {
            return error;
        }
    }
    SiteDeviceState next = *Device(device);
    if (next.tags == tags) {
        return {};
    }
    Change change = NewChange(actor, device, ChangeKind::DeviceTags, 0);
    change.before = TagsText(next.tags);
    change.after = TagsText(tags);
    next.tags = tags;
    return Commit(DeviceWrite(device, next, change));
}

std::optional<int> SiteModel::FindPort(const std::string& device, PortKind kind,
                                       const std::string& numberOrLabel) const {
    if (Device(device) == nullptr) {
        return std::nullopt;
    }
    // Numbers are tried before labels: with input 5 labelled "3", the text "3" still means input
    // 3. The text has to match exactly, so "03" can only be a label. Of equal labels the lowest
    // number wins.
    for (int n = 1; n <= kSitePorts; ++n) {
        if (numberOrLabel == std::to_string(n)) {
            return n;
        }
    }
    for (int n = 1; n <= kSitePorts; ++n) {
        if (numberOrLabel == Label(device, kind, n)) {
            return n;
        }
    }
    return std::nullopt;
}

// Fills in who, when and what. The id stays unset until Commit, and the caller adds the values
// before and after.
Change SiteModel::NewChange(const Actor& actor, const std::string& device, ChangeKind kind,
                            int number) const {
    Change change;
    change.time = clock_();
    change.by = actor.user;
    change.via = actor.via;
    change.address = actor.address;
    change.device = device;
    change.kind = kind;
    change.number = number;
    return change;
}

std::string SiteModel::Commit(SiteWrite write) {
    // Counted in a local copy: nextId_ moves on only after the journal succeeded, so a failed
    // write uses up no ids.
    std::int64_t id = nextId_;
    for (Change& change : write.changes) {
        change.id = id++;
    }
    // The history after this change, oldest first: what retention keeps of it.
    const std::size_t total = state_.history.size() + write.changes.size();
    const std::int64_t now = clock_();
    std::size_t drop = 0;
    // With a maxCount of 100, 99 entries and 3 new ones make 102, so the oldest 2 go. A limit of 0
    // switches the rule off, here and for the age below.
    if (retention_.maxCount != 0 && total > retention_.maxCount) {
        drop = total - retention_.maxCount;
    }
    // Reads the old history and the new entries as one row of `total` entries without copying
    // them.
    auto entry = [&](std::size_t k) -> const Change& {
        return k < state_.history.size() ? state_.history[k]
                                         : write.changes[k - state_.history.size()];
    };
    // Goes on from where the count rule stopped and ends at the first entry young enough; one
    // exactly maxAgeMs old stays.
    while (retention_.maxAgeMs != 0 && drop < total &&
           entry(drop).time < now - retention_.maxAgeMs) {
        ++drop;
    }
    // The id of the oldest entry kept. When everything is dropped, it is the next unused id, which
    // is above every entry.
    write.keepFrom = drop < total ? entry(drop).id : id;
    // The journal comes first: on an error state_ and nextId_ are still untouched, and the caller
    // can try again.
    if (std::string error = journal_.Write(write); !error.empty()) {
        return error;
    }
    nextId_ = id;
    for (auto& [device, value] : write.devices) {
        state_.devices[device] = std::move(value);
    }
    for (auto& [name, scene] : write.scenes) {
        if (scene) {
            state_.scenes[name] = std::move(*scene);
        } else {
            state_.scenes.erase(name);
        }
    }
    // Marks the old entries that an undo has set back, as the journal did in its own copy.
    for (Change& change : state_.history) {
        if (std::find(write.undone.begin(), write.undone.end(), change.id) != write.undone.end()) {
            change.undone = true;
        }
    }
    state_.history.insert(state_.history.end(), std::make_move_iterator(write.changes.begin()),
                          std::make_move_iterator(write.changes.end()));
    // Ids rise along the history, so those below keepFrom form its front. This runs after the
    // insert because new entries can fall out as well.
    const auto kept = std::find_if(state_.history.begin(), state_.history.end(),
                                   [&](const Change& c) { return c.id >= write.keepFrom; });
    state_.history.erase(state_.history.begin(), kept);
    return {};
}
