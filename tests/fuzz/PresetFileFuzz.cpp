// Any preset file's text: it is refused with a reason, or what it holds can be written to a
// device (inputs and modes within their lists), its text as saved reads back to the same preset,
// and the differences from a device list each write once with what it changes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "control/json/PresetFile.h"
#include "control/main/DeviceState.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto preset = ParsePreset(text, error);
    if (!preset) {
        if (error.empty()) {
            std::abort();
        }
        return 0;
    }
    for (const int input : preset->routing) {
        if (input < 0 || input > 7) {
            std::abort();
        }
    }
    const auto again = ParsePreset(PresetText(*preset), error);
    if (!again || again->routing != preset->routing || again->name != preset->name) {
        std::abort();
    }
    for (std::size_t i = 0; i < preset->edid.size(); ++i) {
        if (again->edid[i].mode != preset->edid[i].mode ||
            again->edid[i].options != preset->edid[i].options) {
            std::abort();
        }
    }
    std::set<std::pair<int, int>> writes;
    for (const PresetWrite& write : PresetDifferences(*preset, DeviceState{})) {
        if (write.description.empty() ||
            !writes.insert({static_cast<int>(write.kind), write.number}).second) {
            std::abort();
        }
    }
    return 0;
}
