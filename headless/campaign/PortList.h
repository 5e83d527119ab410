#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// COM numbers as a technician lists a rack: "COM1-COM16", "COM1-16", "COM3,COM5,COM9-COM12"
// (letter case and blanks around the items do not matter). The numbers in the order given; no
// value, with the reason, for anything else, for a number outside 1-30, a range that runs
// backwards, or a number given twice.
std::optional<std::vector<unsigned>> ParseComList(std::string_view text, std::string& error);
