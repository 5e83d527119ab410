#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "daemon/DeviceLink.h"

// The commands a bridge accepts, as the configuration's `commands = ` lists them: route (one
// output or all), edid, name, reset, defaults, power_on and power_off. The two that change the
// most on the device, defaults and power_off, are accepted only when listed.
using CommandSet = unsigned;

inline constexpr const char* kCommandSetWords =
    "route, edid, name, reset, defaults, power_on, "
    "power_off";
CommandSet DefaultCommands();

// Words separated by commas or spaces; an empty list accepts nothing. An unknown word is an
// error in `error`.
std::optional<CommandSet> ParseCommandSet(std::string_view list, std::string& error);

bool Accepts(CommandSet set, DeviceCommand::Kind kind);
// The list's words, as the configuration would give them ("route, edid, reset").
std::string CommandSetText(CommandSet set);
// The word of the list that stands for `kind`.
std::string_view CommandWord(DeviceCommand::Kind kind);
