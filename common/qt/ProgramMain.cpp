/*
 * Command-line front of a windowed program: it joins the usage text from the caller's description
 * and the shared option lines, and creates the QApplication only if no option has ended the run.
 * On each early return `run` is not called.
 */
#include "common/qt/ProgramMain.h"

#include <QApplication>
#include <iostream>

#include "common/app/ProgramInfo.h"

namespace {

constexpr std::string_view kOptions =
    "  -h, --help     print this help and exit\n"
    "  -v, -V, --version\n"
    "                 print the version and exit\n"
    "  --traffic-log FILE\n"
    "                 write every frame sent and received to FILE, one line each with its\n"
    "                 time and meaning, as lumarixctl monitor prints them\n";

}  // namespace

int RunWindowProgram(int& argc, char** argv, const char* program, std::string_view description,
                     const std::function<int(const std::string& trafficLog)>& run) {
    const std::string usage = std::string("Usage: ") + program +
                              " [-h | --help] [-v | --version] [--traffic-log FILE]\n" +
                              std::string(description) + std::string(kOptions);
    if (const auto status = AnswerInfoOption(argc, argv, program, usage, std::cout)) {
        return *status;
    }
    const auto trafficLog = OptionValue(argc, argv, "--traffic-log");
    // No value means the option is absent and the run goes on; an empty value means its file name
    // is missing.
    if (trafficLog && trafficLog->empty()) {
        std::cerr << program << ": --traffic-log needs a file name\n";
        return 2;
    }
    // QApplication keeps a reference to argc, which is why the caller's variable is passed through
    // by reference.
    QApplication app(argc, argv);
    return run(trafficLog.value_or(std::string()));
}
