#pragma once

#include <string>
#include <string_view>

#include "sim/Device.h"

// The device's front panel on standard input, one command a line ("help" lists them).
class Console {
public:
    Console(Device& device, Trace& trace) : device_(device), trace_(trace) {}

    // Runs one command line; false when it asks the program to end.
    bool Execute(std::string_view line);

    static const char* HelpText();

private:
    Device& device_;
    Trace& trace_;
};
