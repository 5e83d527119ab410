// Opens Lumarix's main window, connects it to the device registered as COM N, and saves a
// picture of every tab: lumarix-screenshots N DIRECTORY.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <cstdio>

#include "control/main/AboutDialog.h"
#include "control/main/CAppMain.h"
#include "control/main/MainWindow.h"

namespace {

// Drives the real main window without entering the Qt event loop: main selects the port, clicks
// the connect button, waits for the device's name to appear, then grabs each tab and the About
// dialog into numbered PNG files. Events are handled only while Settle or the wait loop pumps
// them, so each change on screen is followed by a pause before its picture. The exit status is 2
// for wrong usage, 1 for a failed step and 0 when all pictures are saved.
void Settle(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // QApplication has already removed the options Qt itself understands, such as -platform, so
    // only the program's own arguments are counted.
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s COM-NUMBER DIRECTORY\n", argv[0]);
        return 2;
    }
    CAppMain::SetUpApplication();
    const QString port = QStringLiteral("COM%1").arg(QString::fromLocal8Bit(argv[1]));
    const QDir out(QString::fromLocal8Bit(argv[2]));

    MainWindow window;
    window.show();
    auto* ports = window.findChild<QComboBox*>(QStringLiteral("1000"));
    // findText matches the whole text by default, so COM1 does not select COM12; -1 means no such
    // entry.
    const int entry = ports->findText(port);
    if (entry < 0) {
        std::fprintf(stderr, "%s is not in the port list\n", qPrintable(port));
        return 1;
    }
    ports->setCurrentIndex(entry);
    window.findChild<QPushButton*>(QStringLiteral("1001"))->click();

    // The full-state reply names the device.
    auto* name = window.findChild<QLineEdit*>(QStringLiteral("1081"));
    QElapsedTimer clock;
    clock.start();
    // Pumping events here lets the reply arrive; the wait ends at the first text in the field or
    // after ten seconds.
    while (name->text().isEmpty() && clock.elapsed() < 10000) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    if (name->text().isEmpty()) {
        std::fprintf(stderr, "no full-state reply from %s\n", qPrintable(port));
        return 1;
    }
    Settle(500);

    auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("1002"));
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        Settle(300);
        // The first tab, if titled "Ab Cd", becomes 1-ab-cd.png.
        const QString slug = tabs->tabText(i).toLower().replace(QLatin1Char(' '), QLatin1Char('-'));
        const QString file = out.filePath(QStringLiteral("%1-%2.png").arg(i + 1).arg(slug));
        // QDir::filePath only joins names and creates nothing, so a missing directory shows up
        // here as a failed save.
        if (!window.grab().save(file)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return 1;
        }
        std::printf("%s\n", qPrintable(file));
    }
    AboutDialog about(&window);
    about.show();
    Settle(300);
    // Numbered after the last tab: with five tabs this is 6-about.png.
    const QString file = out.filePath(QStringLiteral("%1-about.png").arg(tabs->count() + 1));
    if (!about.grab().save(file)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        return 1;
    }
    std::printf("%s\n", qPrintable(file));
    return 0;
}
