#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

// Another switcher-sim process that serves `devicePath` as COM `com`: it holds the device open
// (each holds its own pseudo-terminal's far side) and was started for that number. A second
// instance must not take a number the first still serves, while a link left behind by a killed
// instance may name a pseudo-terminal that another instance has since got for itself.
std::optional<pid_t> OtherSimServing(const std::string& devicePath, unsigned com);
