#pragma once

#include <string>

// Starts Bootfeed inside a running QApplication: names and look of the program, then the loader
// dialog, run modally until the operator closes it.
class CLoaderApp {
public:
    // The program's exit status. With a `trafficLog` path the window logs every frame there from
    // the start.
    int Run(const std::string& trafficLog = {});
    // The program's names, icon and font; Run() does this first.
    static void SetUpApplication();
};
