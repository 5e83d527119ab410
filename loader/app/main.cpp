#include <iostream>
#include <string>

#include "common/app/ProgramInfo.h"
#include "common/qt/ProgramMain.h"
#include "loader/main/CLoaderApp.h"

namespace {

constexpr std::string_view kUsage =
    "Usage: Bootfeed [-h | --help] [-v | --version] [--traffic-log FILE]\n"
    "Updates the firmware of an HDMI 2.0 8x8 matrix switcher over its serial port from an Intel\n"
    "HEX (.hex) or slg (.slg) file, line by line as the device asks for them.\n"
    "  -h, --help     print this help and exit\n"
    "  -v, --version  print the version and exit\n"
    "  --traffic-log FILE\n"
    "                 write every frame sent and received to FILE, one line each with its\n"
    "                 time and meaning, as lumarixctl monitor prints them\n";

}  // namespace

int main(int argc, char** argv) {
    const auto trafficLog = OptionValue(argc, argv, "--traffic-log");
    if (trafficLog && trafficLog->empty()) {
        std::cerr << "Bootfeed: --traffic-log needs a file name\n";
        return 2;
    }
    return RunWindowProgram(argc, argv, "Bootfeed", kUsage,
                            [&] { return CLoaderApp().Run(trafficLog.value_or(std::string())); });
}
