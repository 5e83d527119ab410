// Any firmware.ini: the setting is either taken whole, with signatures that pass the firmware
// code's own check, or refused with a reason and the built-in signatures kept.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/firmware/FirmwareSignatures.h"
#include "common/qt/FirmwareSignatureSetting.h"
#include "tests/support/TempDir.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const TempDir dir;
    static unsigned serial = 0;
    // A name of its own per input: the settings class caches what it read by file name.
    const std::string file = dir.Write(std::to_string(serial++) + ".ini",
                                       std::string(reinterpret_cast<const char*>(data), size));
    const SignatureSetting setting = ReadFirmwareSignatureSetting(file);
    std::remove(file.c_str());
    if (setting.problem.empty() ? !SignatureProblem(setting.signatures).empty()
                                : setting.signatures != DefaultFirmwareSignatures()) {
        std::abort();
    }
    return 0;
}
