#pragma once

#include <QJsonObject>
#include <optional>
#include <string>
#include <string_view>

#include "daemon/DeviceLink.h"

// The commands that arrive under PREFIX/ID/: the topic after that prefix and the payload become
// a DeviceCommand, or the reason it is refused (then nothing goes to the device).
//   output/N/set     "3" or "Input 3"
//   output/all/set   the same
//   input/N/edid/set JSON with keys of the state's "inputs" entries; unnamed ones keep the
//                    device's current value
//   name/set         the name, 16 characters of Latin-1 at most
//   command          reset, defaults, power_on, power_off
struct ParsedCommand {
    std::optional<DeviceCommand> command;
    std::string error;
};

// The topics below PREFIX/ID/ on which commands arrive (MQTT subscription patterns).
inline constexpr const char* kCommandTopics[] = {"output/+/set", "input/+/edid/set", "name/set",
                                                 "command"};

// `state` is the last state read (the EDID command starts from its input's setting).
ParsedCommand ParseCommand(std::string_view topic, std::string_view payload,
                           const QJsonObject& state);
