#include "common/qt/ProgramMain.h"
#include "control/main/CAppMain.h"

namespace {

constexpr std::string_view kUsage =
    "Usage: Lumarix [-h | --help] [-v | --version]\n"
    "Controls an HDMI 2.0 8x8 matrix switcher over a serial port or UDP: routing, the EDID of\n"
    "every input, the device name, its IP configuration, restart, defaults and power.\n"
    "The program starts disconnected; its window has no command-line settings.\n"
    "  -h, --help     print this help and exit\n"
    "  -v, --version  print the version and exit\n";

}  // namespace

int main(int argc, char** argv) {
    return RunWindowProgram(argc, argv, "Lumarix", kUsage, [] { return CAppMain().Run(); });
}
