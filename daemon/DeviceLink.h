#pragma once

#include <QJsonObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// A command for one switcher, checked and ready to send. Inputs and outputs are counted as an
// operator counts them, 1 to 8.
struct DeviceCommand {
    // ReadState changes nothing: it reads the device's whole state again.
    enum class Kind {
        Route,
        RouteAll,
        Edid,
        Name,
        Reset,
        Defaults,
        PowerOn,
        PowerOff,
        NetRecord,
        ReadState
    };
    Kind kind = Kind::Reset;
    int output = 0;      // Route
    int input = 0;       // Route, RouteAll, Edid
    int mode = 0;        // Edid: 0-11
    int options = 0;     // Edid: option bits
    std::string name{};  // Name: UTF-8 of 16 Latin-1 characters at most
    // NetRecord: the fields of the IP record to change (host order); the others stay as the
    // device holds them.
    std::optional<std::uint32_t> address{};
    std::optional<std::uint32_t> mask{};
    std::optional<std::uint32_t> gateway{};
    std::optional<bool> dhcp{};

    bool operator==(const DeviceCommand&) const = default;
};

struct CommandOutcome {
    enum class Failure {
        Refused,     // the device answered otherwise, or the command was not sent
        Unanswered,  // the device did not confirm in time: whether it took effect is unknown
        Offline,     // not sent: the device is offline, or the service stopped it
    };
    bool ok = false;
    std::string text;  // how the device confirmed it, or what went wrong
    Failure why = Failure::Refused;
};

// One switcher's link as the bridge uses it: opened once, it reads the whole state, follows the
// device's change stamp, answers its challenges, and carries one command at a time with the
// confirmation rules of the windows. Events arrive on the event loop's thread, never from inside
// a call of the bridge, and never after the link is destroyed.
class IDeviceLink {
public:
    struct Events {
        // The whole state, as `lumarixctl status --json` prints it: after opening, whenever
        // the change stamp moved, and after a confirmed command.
        std::function<void(const QJsonObject& state)> stateRead;
        // The link could not be opened, closed under us, or the device stopped answering.
        std::function<void(const std::string& reason)> lost;
    };

    virtual ~IDeviceLink() = default;
    virtual void Open() = 0;
    // `done` is called exactly once, unless the link is destroyed first.
    virtual void Execute(const DeviceCommand& command,
                         std::function<void(const CommandOutcome&)> done) = 0;
    // Change-stamp polls that went unanswered so far (over UDP one lost datagram is no lost
    // device yet).
    virtual std::uint64_t PollFailures() const { return 0; }
};

// Makes a fresh link for a link text of the configuration (one per connection attempt).
using DeviceLinkFactory = std::function<std::unique_ptr<IDeviceLink>(const std::string& link,
                                                                     IDeviceLink::Events events)>;
