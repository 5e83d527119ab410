/*
 * Answers the command-line questions that need only the arguments: the version line, the help text
 * and the value of a named option. The scans start at index 1, past the program's own name, and
 * the first match decides.
 */
#include "common/app/ProgramInfo.h"

#include "ProjectVersion.h"

std::string VersionLine(std::string_view program) {
    return std::string(program) + " " + kProjectVersion;
}

bool IsVersionOption(std::string_view arg) {
    return arg == "--version" || arg == "-v" || arg == "-V";
}

std::optional<std::string> OptionValue(int argc, const char* const* argv, std::string_view name) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == name) {
            // The next argument is taken as it stands, even when it looks like an option itself.
            return i + 1 < argc ? std::string(argv[i + 1]) : std::string();
        }
        // The size test comes first so that arg[name.size()] exists; "--port=" still passes and
        // gives an empty value.
        if (arg.size() > name.size() && arg.substr(0, name.size()) == name &&
            arg[name.size()] == '=') {
            return std::string(arg.substr(name.size() + 1));
        }
    }
    return std::nullopt;
}

std::optional<int> AnswerInfoOption(int argc, const char* const* argv, std::string_view program,
                                    std::string_view usage, std::ostream& out) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            out << usage;
            return 0;
        }
        if (IsVersionOption(arg)) {
            out << VersionLine(program) << '\n';
            return 0;
        }
    }
    return std::nullopt;
}
