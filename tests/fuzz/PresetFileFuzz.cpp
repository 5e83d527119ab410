// Any preset file: it is refused with a reason, or what it holds can be written to a device
// (inputs and modes within their lists) and saved and read back to the same preset, and the
// differences from a device list each write once with what it changes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>

#include "control/main/DeviceState.h"
#include "headless/PresetFile.h"
#include "tests/support/TempDir.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const TempDir dir;
    const std::string file =
        dir.Write("in.json", std::string(reinterpret_cast<const char*>(data), size));
    std::string error;
    const auto preset = LoadPreset(file, error);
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
    const std::string copy = dir.Path("copy.json");
    std::string saveError;
    if (!SavePreset(*preset, copy, saveError)) {
        std::abort();
    }
    const auto again = LoadPreset(copy, error);
    if (!again || again->routing != preset->routing || again->name != preset->name) {
        std::abort();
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
