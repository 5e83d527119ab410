// Any `commands = ` list: it is taken, or refused with the unknown word named; what is taken
// holds only known commands, a route to one output and to all together, and reads back the
// same from the words that name it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "daemon/CommandSet.h"

namespace {

using Kind = DeviceCommand::Kind;
constexpr Kind kKinds[] = {Kind::Route, Kind::RouteAll, Kind::Edid,    Kind::Name,
                           Kind::Reset, Kind::Defaults, Kind::PowerOn, Kind::PowerOff};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view list(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto set = ParseCommandSet(list, error);
    if (!set) {
        if (error.rfind("knows no command '", 0) != 0) {
            std::abort();
        }
        return 0;
    }
    if (!error.empty() || Accepts(*set, Kind::Route) != Accepts(*set, Kind::RouteAll)) {
        std::abort();
    }
    std::string words;
    CommandSet known = 0;
    for (const Kind kind : kKinds) {
        if (Accepts(*set, kind)) {
            known |= 1u << static_cast<unsigned>(kind);
            words += std::string(CommandWord(kind)) + " ";
        }
    }
    std::string again;
    if (known != *set || ParseCommandSet(words, again) != set) {
        std::abort();
    }
    return 0;
}
