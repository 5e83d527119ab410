#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

// COM numbers 1-30 stand for device paths. An entry "comN" in the per-user port directory
// ($XDG_CONFIG_HOME/lumarix/ports, by default ~/.config/lumarix/ports) is a symbolic link that
// names the device of COM N; numbers without one there take an entry of the same kind in the
// system-wide port directory (/etc/lumarix/ports, for users without a home such as the
// service's); numbers without an entry in either take the machine's serial devices in a fixed
// order: /dev/ttyUSB*, then /dev/ttyACM*, then the /dev/ttyS* that have hardware behind them.
namespace portmap {

constexpr unsigned kMaxComNumber = 30;
constexpr const char* kSystemPortDirectory = "/etc/lumarix/ports";

// The per-user port directory, the one that Register writes.
std::string PortDirectory();
// The entry of COM n in it, the link that Register makes.
std::string LinkPath(unsigned n);

// What stands behind one COM number.
struct PortEntry {
    std::string devicePath;  // empty when nothing usable stands behind the number
    // Why an entry of the port directory gives no device (not a link, a link to nothing), for
    // the operator; empty otherwise.
    std::string problem;
};

// The port map as read at one moment: the port directory once, and the machine's devices only
// when a number without an entry is asked for.
class Snapshot {
public:
    static Snapshot Read(const std::string& systemDirectory = kSystemPortDirectory);
    PortEntry Resolve(unsigned n) const;

private:
    struct Entry {
        bool present = false;  // "comN" exists in one of the port directories
        std::string target;    // what its link names, made absolute; empty if none
        std::string problem;   // why it gives no device
    };
    static Entry ReadEntry(const std::string& directory, unsigned n);

    std::array<Entry, kMaxComNumber + 1> entries_;
    mutable std::optional<std::vector<std::string>> machineDevices_;
};

// The device path behind COM n, or none when nothing stands behind it.
std::optional<std::string> DevicePath(unsigned n);

// Registers `devicePath` as COM n (replacing an earlier link); false with errno set on failure.
bool Register(unsigned n, const std::string& devicePath);

// Removes the link of COM n if it points at `devicePath`.
void Unregister(unsigned n, const std::string& devicePath);

}  // namespace portmap
