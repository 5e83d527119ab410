#pragma once

#include <string_view>

// Result of loading a firmware file.
enum class LoadStatus : int {
    Accepted = 0,
    CannotOpen = 1,   // the file cannot be opened
    NotMatch = 2,     // a line or the file too long for the table, or over the model's limit
    NotFirmware = 3,  // a signature, the first line or the last line is wrong
};

// The text the loader logs for a status; empty for an accepted file.
std::string_view LoadStatusText(LoadStatus status);
