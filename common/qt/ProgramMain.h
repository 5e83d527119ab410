#pragma once

#include <functional>
#include <string_view>

// main() of a program with a window: --help and --version are answered before the application
// exists, so that they need no display; otherwise `run` runs inside the QApplication and gives
// the exit status.
int RunWindowProgram(int& argc, char** argv, const char* program, std::string_view usage,
                     const std::function<int()>& run);
