#include "common/qt/ProgramMain.h"
#include "loader/main/CLoaderApp.h"

namespace {

constexpr std::string_view kUsage =
    "Usage: Bootfeed [-h | --help] [-v | --version]\n"
    "Updates the firmware of an HDMI 2.0 8x8 matrix switcher over its serial port from an Intel\n"
    "HEX (.hex) or slg (.slg) file, line by line as the device asks for them.\n"
    "  -h, --help     print this help and exit\n"
    "  -v, --version  print the version and exit\n";

}  // namespace

int main(int argc, char** argv) {
    return RunWindowProgram(argc, argv, "Bootfeed", kUsage, [] { return CLoaderApp().Run(); });
}
