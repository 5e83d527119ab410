#include "control/main/CAppMain.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QFont>

#include "ProjectVersion.h"
#include "common/qt/QtMessageBoxes.h"
#include "control/main/MainWindow.h"

CAppMain::CAppMain(SocketLayerProbe socketLayerReady)
    : socketLayerReady_(std::move(socketLayerReady)) {}

bool CAppMain::SocketLayerReady() {
    const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (probe < 0) {
        return false;
    }
    ::close(probe);
    return true;
}

void CAppMain::SetUpApplication() {
    QApplication::setApplicationName(QStringLiteral("Lumarix"));
    QApplication::setApplicationDisplayName(QStringLiteral("Lumarix"));
    QApplication::setApplicationVersion(QString::fromUtf8(kProjectVersion));
    QApplication::setDesktopFileName(QStringLiteral("org.lumarix.Lumarix"));
    MainWindow::AppIcon();  // becomes the application's icon

    // The dialogs were drawn for "宋体" at 10 points. Where it is missing, the desktop's face
    // takes over, with a CJK-capable sans face for the Chinese texts.
    QFont font = QApplication::font();
    font.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"), font.family(),
                      QStringLiteral("WenQuanYi Zen Hei")});
    font.setPointSize(10);
    QApplication::setFont(font);
}

int CAppMain::Run() {
    SetUpApplication();
    if (!socketLayerReady_()) {
        QtMessageBoxes().ShowMessage("Socket Init Fail!");
        return 1;
    }
    MainWindow window;
    window.show();
    return QApplication::exec();
}
