#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

// "Lumarix 0.1.0": a program's name and the project's version, as --version prints it.
std::string VersionLine(std::string_view program);

// "--version", "-v" or "-V": people type either letter.
bool IsVersionOption(std::string_view arg);

// The value of an option given as "--name VALUE" or "--name=VALUE"; an empty value when the
// option stands last without one. Nothing when the option is not given.
std::optional<std::string> OptionValue(int argc, const char* const* argv, std::string_view name);

// The options a program answers before it opens anything (a window, a port, a display):
// "--help" or "-h" writes `usage` to `out`, a version option the version line. Returns the
// exit status when one was given, nothing when the program is to start.
std::optional<int> AnswerInfoOption(int argc, const char* const* argv, std::string_view program,
                                    std::string_view usage, std::ostream& out);
