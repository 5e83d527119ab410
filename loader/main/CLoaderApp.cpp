#include "loader/main/CLoaderApp.h"

#include <QApplication>
#include <QFont>

#include "ProjectVersion.h"
#include "loader/main/LoaderWindow.h"

void CLoaderApp::SetUpApplication() {
    QApplication::setApplicationName(QStringLiteral("Bootfeed"));
    QApplication::setApplicationDisplayName(QStringLiteral("Bootfeed"));
    QApplication::setApplicationVersion(QString::fromUtf8(kProjectVersion));
    QApplication::setDesktopFileName(QStringLiteral("org.lumarix.Bootfeed"));
    QApplication::setWindowIcon(LoaderWindow::AppIcon());

    // The dialog was drawn for "宋体" at 9 points. Where it is missing, the desktop's face takes
    // over, with a CJK-capable sans face behind it.
    QFont font = QApplication::font();
    font.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"), font.family(),
                      QStringLiteral("WenQuanYi Zen Hei")});
    font.setPointSize(9);
    QApplication::setFont(font);
}

int CLoaderApp::Run() {
    SetUpApplication();
    LoaderWindow window;
    window.exec();
    return 0;
}
