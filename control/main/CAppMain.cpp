/*
 * Brings the program up in a fixed order: application set-up, socket check, window, event loop. A
 * failed check ends the run with status 1 before any window is built.
 */
#include "control/main/CAppMain.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>

#include "common/qt/ApplicationSetUp.h"
#include "common/qt/QtMessageBoxes.h"
#include "control/main/MainWindow.h"

CAppMain::CAppMain(SocketLayerProbe socketLayerReady)
    : socketLayerReady_(std::move(socketLayerReady)) {}

bool CAppMain::SocketLayerReady() {
    // A UDP socket is opened only to see whether it can be, and is closed again below.
    const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (probe < 0) {
        return false;
    }
    ::close(probe);
    return true;
}

void CAppMain::SetUpApplication() {
    // The dialogs were drawn at 10 points.
    ::SetUpApplication({"Lumarix", MainWindow::kDesktopId, 10});
}

int CAppMain::Run(const std::string& trafficLog) {
    SetUpApplication();
    if (!socketLayerReady_()) {
        QtMessageBoxes().ShowMessage("Socket Init Fail!");
        return 1;
    }
    MainWindow window;
    if (!trafficLog.empty()) {
        // Started before the event loop runs, so frames handled there are already logged.
        window.StartTrafficLog(trafficLog);
    }
    window.show();
    return QApplication::exec();
}
