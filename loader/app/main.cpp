/*
 * RunWindowProgram gets the arguments, the program's name, its description and a callback that
 * builds and runs the loader application.
 */
#include "common/qt/ProgramMain.h"
#include "loader/main/CLoaderApp.h"

int main(int argc, char** argv) {
    return RunWindowProgram(
        argc, argv, "Bootfeed",
        "Updates the firmware of an HDMI 2.0 8x8 matrix switcher over its serial port from an "
        "Intel\nHEX (.hex) or slg (.slg) file, line by line as the device asks for them.\n",
        [](const std::string& trafficLog) { return CLoaderApp().Run(trafficLog); });
}
