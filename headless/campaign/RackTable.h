#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One unit's row of the live table.
struct RackRow {
    std::string port;
    std::string model;  // empty until the unit reported one
    std::string state;  // "waiting for model", "sending", "restoring settings", "done"
    std::optional<int> percent;
    std::optional<double> linesPerSecond;
    std::optional<int> secondsLeft;
    std::string result;  // "ok", "failed: ...", "skipped: ..."; empty while it runs
};

// The table as text lines of one width each (a heading, then a row per unit), so that a
// terminal can redraw it in place; the result is cut to `width` columns in all.
std::vector<std::string> RackTableLines(const std::vector<RackRow>& rows, std::size_t width);

// A row's state as one line for a log that is no terminal: "COM3 sending 45% 574 lines/s".
std::string RackRowLine(const RackRow& row);
