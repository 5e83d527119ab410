#pragma once

#include <optional>
#include <string>

// COM numbers 1-30 stand for device paths. A symbolic link "comN" in the per-user port directory
// ($XDG_CONFIG_HOME/lumarix/ports, by default ~/.config/lumarix/ports) names the device of COM N;
// numbers without a link take the machine's serial devices in a fixed order: /dev/ttyUSB*, then
// /dev/ttyACM*, then the /dev/ttyS* that have hardware behind them.
namespace portmap {

std::string PortDirectory();

// The device path behind COM n, or none when nothing stands behind it.
std::optional<std::string> DevicePath(unsigned n);

// Registers `devicePath` as COM n (replacing an earlier link); false with errno set on failure.
bool Register(unsigned n, const std::string& devicePath);

// Removes the link of COM n if it points at `devicePath`.
void Unregister(unsigned n, const std::string& devicePath);

}  // namespace portmap
