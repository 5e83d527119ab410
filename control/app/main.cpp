#include <QApplication>
#include <iostream>

#include "common/app/ProgramInfo.h"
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
    // Answered before the application exists, so that they need no display.
    if (const auto status = AnswerInfoOption(argc, argv, "Lumarix", kUsage, std::cout)) {
        return *status;
    }
    QApplication app(argc, argv);
    return CAppMain().Run();
}
