/*
 * Translates between the words of a `commands` list and a set with one bit per command kind.
 * Parsing, printing and the lookup of a single word all go through one table, so a kind missing
 * there can be neither configured nor shown.
 */
#include "daemon/CommandSet.h"

namespace {

using Kind = DeviceCommand::Kind;

struct Entry {
    std::string_view word;
    Kind kind;
};
// Route and RouteAll share their word: one list entry allows a route to one or to all outputs.
constexpr Entry kEntries[] = {
    {"route", Kind::Route},      {"route", Kind::RouteAll},     {"edid", Kind::Edid},
    {"name", Kind::Name},        {"reset", Kind::Reset},        {"defaults", Kind::Defaults},
    {"power_on", Kind::PowerOn}, {"power_off", Kind::PowerOff},
};

// The enumerator's value is the bit's position, so it has to stay below the width of CommandSet.
CommandSet Bit(Kind kind) {
    return 1u << static_cast<unsigned>(kind);
}

}  // namespace

CommandSet DefaultCommands() {
    return Bit(Kind::Route) | Bit(Kind::RouteAll) | Bit(Kind::Edid) | Bit(Kind::Name) |
           Bit(Kind::Reset) | Bit(Kind::PowerOn);
}

// Each round drops the separators, cuts off one word and looks it up; repeated words change
// nothing.
std::optional<CommandSet> ParseCommandSet(std::string_view list, std::string& error) {
    CommandSet set = 0;
    while (!list.empty()) {
        const auto start = list.find_first_not_of(", \t");
        if (start == std::string_view::npos) {
            break;
        }
        list.remove_prefix(start);
        const std::string_view word = list.substr(0, list.find_first_of(", \t"));
        list.remove_prefix(word.size());
        bool known = false;
        // The search goes on after a match, because "route" has to set two bits.
        for (const auto& entry : kEntries) {
            if (entry.word == word) {
                set |= Bit(entry.kind);
                known = true;
            }
        }
        if (!known) {
            error =
                "knows no command '" + std::string(word) + "' (expected " + kCommandSetWords + ")";
            return std::nullopt;
        }
    }
    return set;
}

bool Accepts(CommandSet set, Kind kind) {
    return (set & Bit(kind)) != 0;
}

// A kind without a table entry gives an empty view.
std::string_view CommandWord(Kind kind) {
    for (const auto& entry : kEntries) {
        if (entry.kind == kind) {
            return entry.word;
        }
    }
    return {};
}

std::string CommandSetText(CommandSet set) {
    std::string text;
    std::string_view last;  // Route and RouteAll share theirs
    for (const auto& entry : kEntries) {
        // Only the word before is compared, so entries that share a word must stay next to each
        // other in the table.
        if (Accepts(set, entry.kind) && entry.word != last) {
            text += (text.empty() ? "" : ", ") + std::string(entry.word);
            last = entry.word;
        }
    }
    return text;
}
