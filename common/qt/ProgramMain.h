#pragma once

#include <functional>
#include <string>
#include <string_view>

// main() of a program with a window. --help and --version are answered before the application
// exists, so that they need no display; a --traffic-log without a file name ends with status 2;
// otherwise `run` runs inside the QApplication with the traffic log's file name (empty when none
// is given) and gives the exit status. `description` is the help text's lines between the usage
// line and the options.
int RunWindowProgram(int& argc, char** argv, const char* program, std::string_view description,
                     const std::function<int(const std::string& trafficLog)>& run);
