#include "common/qt/ProgramMain.h"

#include <QApplication>
#include <iostream>

#include "common/app/ProgramInfo.h"

int RunWindowProgram(int& argc, char** argv, const char* program, std::string_view usage,
                     const std::function<int()>& run) {
    if (const auto status = AnswerInfoOption(argc, argv, program, usage, std::cout)) {
        return *status;
    }
    QApplication app(argc, argv);
    return run();
}
