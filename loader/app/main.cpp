#include <QApplication>
#include <iostream>

#include "common/app/ProgramInfo.h"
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
    // Answered before the application exists, so that they need no display.
    if (const auto status = AnswerInfoOption(argc, argv, "Bootfeed", kUsage, std::cout)) {
        return *status;
    }
    QApplication app(argc, argv);
    return CLoaderApp().Run();
}
