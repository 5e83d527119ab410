#pragma once

#include <QJsonObject>
#include <optional>
#include <string>
#include <string_view>

#include "daemon/DeviceLink.h"

// The device commands whose values come from outside as text, checked the same way for every
// front end: a DeviceCommand, or the reason it is refused (then nothing goes to the device).
struct ParsedCommand {
    std::optional<DeviceCommand> command;
    std::string error;
};

// Input 1-8's EDID from a JSON object with keys of the state's "inputs" entries; the keys not
// named keep the device's current value from `state`, the last state read.
ParsedCommand EdidCommand(int input, std::string_view json, const QJsonObject& state);
// The device's name: 16 characters of Latin-1 at most, no control characters.
ParsedCommand NameCommand(std::string_view name);
// "reset", "defaults", "power_on" or "power_off".
ParsedCommand SystemCommand(std::string_view word);
