#pragma once

// Starts Bootfeed inside a running QApplication: names and look of the program, then the loader
// dialog, run modally until the operator closes it.
class CLoaderApp {
public:
    // The program's exit status.
    int Run();
    // The program's names, icon and font; Run() does this first.
    static void SetUpApplication();
};
