/*
 * Builds the loader window only after the application's set-up, and keeps it on Run()'s stack
 * until the modal dialog ends.
 */
#include "loader/main/CLoaderApp.h"

#include <QApplication>

#include "common/qt/ApplicationSetUp.h"
#include "loader/main/LoaderWindow.h"

void CLoaderApp::SetUpApplication() {
    // The dialog was drawn at 9 points.
    ::SetUpApplication({"Bootfeed", LoaderWindow::kDesktopId, 9});
}

int CLoaderApp::Run(const std::string& trafficLog) {
    SetUpApplication();
    LoaderWindow window;
    if (!trafficLog.empty()) {
        window.StartTrafficLog(trafficLog);
    }
    window.exec();
    // The dialog's result is dropped.
    return 0;
}
