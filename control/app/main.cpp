#include <iostream>
#include <string>

#include "common/app/ProgramInfo.h"
#include "common/qt/ProgramMain.h"
#include "control/main/CAppMain.h"

namespace {

constexpr std::string_view kUsage =
    "Usage: Lumarix [-h | --help] [-v | --version] [--traffic-log FILE]\n"
    "Controls an HDMI 2.0 8x8 matrix switcher over a serial port or UDP: routing, the EDID of\n"
    "every input, the device name, its IP configuration, restart, defaults and power.\n"
    "The program starts disconnected.\n"
    "  -h, --help     print this help and exit\n"
    "  -v, --version  print the version and exit\n"
    "  --traffic-log FILE\n"
    "                 write every frame sent and received to FILE, one line each with its\n"
    "                 time and meaning, as lumarixctl monitor prints them\n";

}  // namespace

int main(int argc, char** argv) {
    const auto trafficLog = OptionValue(argc, argv, "--traffic-log");
    if (trafficLog && trafficLog->empty()) {
        std::cerr << "Lumarix: --traffic-log needs a file name\n";
        return 2;
    }
    return RunWindowProgram(argc, argv, "Lumarix", kUsage,
                            [&] { return CAppMain().Run(trafficLog.value_or(std::string())); });
}
