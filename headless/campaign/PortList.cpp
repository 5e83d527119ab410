/*
 * Reads a list of COM numbers by cutting it at the commas and each item at its first dash, then
 * adding every number of the range. ComNumber judges each end, and the first bad item ends the
 * parse with a reason and no numbers. "COM1-3,COM5" gives 1, 2, 3, 5.
 */
#include "headless/campaign/PortList.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "common/serial/PortMap.h"

namespace {

// The casts matter: isspace is undefined for a negative char.
std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())) != 0) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())) != 0) {
        text.remove_suffix(1);
    }
    return text;
}

// "COM12" or, with `prefixOptional`, "12": the number, or none.
std::optional<unsigned> ComNumber(std::string_view text, bool prefixOptional) {
    text = Trimmed(text);
    const bool prefixed = text.size() >= 3 &&
                          std::toupper(static_cast<unsigned char>(text[0])) == 'C' &&
                          std::toupper(static_cast<unsigned char>(text[1])) == 'O' &&
                          std::toupper(static_cast<unsigned char>(text[2])) == 'M';
    if (prefixed) {
        text.remove_prefix(3);
    } else if (!prefixOptional) {
        return std::nullopt;
    }
    // Two digits at most keep from_chars from overflowing. "COM03" reads as 3, while "COM003" and
    // "COM 3" are refused.
    if (text.empty() || text.size() > 2 || !std::all_of(text.begin(), text.end(), [](char c) {
            return std::isdigit(static_cast<unsigned char>(c)) != 0;
        })) {
        return std::nullopt;
    }
    unsigned n = 0;
    std::from_chars(text.data(), text.data() + text.size(), n);
    if (n < 1 || n > portmap::kMaxComNumber) {
        return std::nullopt;
    }
    return n;
}

}  // namespace

std::optional<std::vector<unsigned>> ParseComList(std::string_view text, std::string& error) {
    std::vector<unsigned> numbers;
    const std::string range = " (write COM1-COM16, COM1-16 or COM3,COM5; COM numbers are 1 to 30)";
    if (Trimmed(text).empty()) {
        error = "no COM numbers given" + range;
        return std::nullopt;
    }
    while (true) {
        // Without a comma the item is the whole rest. A trailing comma, as in "COM3,", leaves an
        // empty item, which is refused.
        const auto comma = text.find(',');
        const std::string_view item = Trimmed(text.substr(0, comma));
        const auto dash = item.find('-');
        // Only the end of a range may drop the prefix: "COM1-16" is read, "1-16" is not. A second
        // dash stays in the end's text and fails its digit check.
        const auto first = ComNumber(item.substr(0, dash), false);
        const auto last = dash == item.npos ? first : ComNumber(item.substr(dash + 1), true);
        if (!first || !last) {
            error = "\"" + std::string(item) + "\" is no COM number or range" + range;
            return std::nullopt;
        }
        if (*last < *first) {
            error = "\"" + std::string(item) + "\" runs backwards";
            return std::nullopt;
        }
        // Overlapping ranges are caught here too: "COM1-4,COM3" stops at COM3.
        for (unsigned n = *first; n <= *last; ++n) {
            if (std::find(numbers.begin(), numbers.end(), n) != numbers.end()) {
                error = "COM" + std::to_string(n) + " is given twice";
                return std::nullopt;
            }
            numbers.push_back(n);
        }
        if (comma == text.npos) {
            break;
        }
        text.remove_prefix(comma + 1);
    }
    return numbers;
}
