#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The value types of the site model. A device is named by the id its configuration section
// gives it; inputs and outputs are numbered from 1 as on the device's front panel.

inline constexpr int kSitePorts = 8;  // inputs, and outputs, of each device

// Milliseconds since 1970 (UTC). The model reads time only through this, so that tests run in
// virtual time.
using SiteClock = std::function<std::int64_t()>;

enum class PortKind { Input, Output };

struct Route {
    std::string device;
    int output = 0;
    int input = 0;
    bool operator==(const Route&) const = default;
    auto operator<=>(const Route&) const = default;
};

// Who asks for a change, through which front end and from which address.
struct Actor {
    std::string user;     // a user, token or client name ("mqtt")
    std::string via;      // the front end: "http", "mqtt", "ctl", ...
    std::string address;  // the peer's address, empty when none
    bool admin = false;   // may force a route over another's lock, and take or drop any lock
};

// The actor that the guard uses to set a locked output back.
Actor GuardActor();

struct OutputLock {
    std::string owner;
    std::int64_t since = 0;
    std::optional<int> input;  // the route the lock holds, once known
    bool operator==(const OutputLock&) const = default;
};

struct DeviceTags {
    std::string room;
    std::string rack;
    bool operator==(const DeviceTags&) const = default;
};

// What the site keeps of one device, beside the device's own state.
struct SiteDeviceState {
    std::string displayName;
    DeviceTags tags;
    std::array<std::string, kSitePorts> inputLabels;    // empty: the default "Input N"
    std::array<std::string, kSitePorts> outputLabels;   // empty: the default "Output N"
    std::array<std::optional<int>, kSitePorts> routes;  // the input on each output, once known
    std::array<std::optional<OutputLock>, kSitePorts> locks;
    bool operator==(const SiteDeviceState&) const = default;
};

struct Scene {
    std::string name;
    std::vector<Route> routes;  // sorted by device and output, each output once
    bool operator==(const Scene&) const = default;
};

// The kinds of change the history keeps; `number` is the input or output it concerns.
// Command: a device command other than a route (EDID, the device's own name, IP record,
// restart, defaults, power), kept for the record only: `subject` says what, `after` the value sent.
enum class ChangeKind {
    Route,
    InputLabel,
    OutputLabel,
    DeviceName,
    DeviceTags,
    Lock,
    Scene,
    Command
};

// One entry of the history. `before` and `after` are the values as text: an input number for
// a route ("" when unknown), a label, a lock's owner ("" when free), a scene's routes.
struct Change {
    std::int64_t id = 0;  // rising, given by the model
    std::int64_t time = 0;
    std::string by;
    std::string via;
    std::string address;
    std::string device;  // empty for a scene
    ChangeKind kind = ChangeKind::Route;
    int number = 0;
    std::string subject;  // a scene's name
    std::string before;
    std::string after;
    bool ok = true;       // the device's outcome; a change the device refused is kept too
    std::string outcome;  // the device's answer or the error
    bool undo = false;    // made by an undo: a later undo passes over it
    bool undone = false;  // set back by an undo
    bool operator==(const Change&) const = default;
};

// The name of a change, as the history shows it ("route output 3", "label input 2").
std::string ChangeWhat(const Change& change);

// Everything the site keeps.
struct SiteState {
    std::map<std::string, SiteDeviceState> devices;
    std::map<std::string, Scene> scenes;
    std::vector<Change> history;  // oldest first
    bool operator==(const SiteState&) const = default;
};
