#pragma once

#include <optional>
#include <string>

#include "daemon/DeviceLink.h"

// How the history names a device command other than a route: what it did and the value it
// carried ("edid input 3", "mode 2 options 1"). None for a command that changes nothing.
struct CommandRecord {
    std::string what;
    std::string sent;
};
std::optional<CommandRecord> RecordOf(const DeviceCommand& command);
