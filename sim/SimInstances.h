#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

// Another switcher-sim process that holds `devicePath` open (each holds its own pseudo-terminal's
// far side), so that a second instance never takes a COM number the first still serves.
std::optional<pid_t> OtherSimHolding(const std::string& devicePath);
