/*
 * Hands RunWindowProgram the program's name, its description and a callback that makes a CAppMain
 * and runs it with the given traffic log.
 */
#include "common/qt/ProgramMain.h"
#include "control/main/CAppMain.h"

int main(int argc, char** argv) {
    return RunWindowProgram(
        argc, argv, "Lumarix",
        "Controls an HDMI 2.0 8x8 matrix switcher over a serial port or UDP: routing, the EDID of\n"
        "every input, the device name, its IP configuration, restart, defaults and power.\n"
        "The program starts disconnected.\n",
        [](const std::string& trafficLog) { return CAppMain().Run(trafficLog); });
}
