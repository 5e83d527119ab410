#pragma once

#include <QJsonObject>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "daemon/DeviceCommandText.h"

// The commands that arrive under PREFIX/ID/: the topic after that prefix and the payload become
// a DeviceCommand, or the reason it is refused (then nothing goes to the device).
//   output/N/set     "3", "Input 3" or an input's label
//   output/all/set   the same
//   input/N/edid/set JSON with keys of the state's "inputs" entries; unnamed ones keep the
//                    device's current value
//   name/set         the name, 16 characters of Latin-1 at most
//   command          reset, defaults, power_on, power_off
// The topics below PREFIX/ID/ on which commands arrive (MQTT subscription patterns).
inline constexpr const char* kCommandTopics[] = {"output/+/set",      "input/+/edid/set",
                                                 "name/set",          "command",
                                                 "output/+/lock/set", "label/+/+/set"};

// The input a label names on the device, if any.
using InputByLabel = std::function<std::optional<int>(const std::string& label)>;

// `state` is the last state read (the EDID command starts from its input's setting).
ParsedCommand ParseCommand(std::string_view topic, std::string_view payload,
                           const QJsonObject& state, const InputByLabel& inputByLabel = {});

// The commands under PREFIX/ID/ that change the site model rather than the device:
//   output/N/lock/set   LOCK or UNLOCK (in any letter case), as a lock entity sends them
//   label/input/N/set   the label; empty for the default
//   label/output/N/set
struct SiteCommand {
    enum class Kind { Lock, Unlock, InputLabel, OutputLabel };
    Kind kind = Kind::Lock;
    int number = 0;  // 1-8
    std::string label;
};
struct ParsedSiteCommand {
    std::optional<SiteCommand> command;
    std::string error;
};
// Nothing when `topic` is none of these (it may be a device command's).
std::optional<ParsedSiteCommand> ParseSiteCommand(std::string_view topic, std::string_view payload);
