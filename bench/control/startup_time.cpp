// Times Lumarix's start, from main() to the main window's first paint, in its phases, then ends:
// lumarix-startup-time. The port scan probes COM1 to COM30 through the port map of
// $XDG_CONFIG_HOME, as the program does. Run it offscreen and under an X server.
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <cstdio>

#include "control/main/CAppMain.h"
#include "control/main/MainWindow.h"

namespace {

// Quits the event loop once the window has painted itself.
class FirstPaint : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !painted_) {
            painted_ = true;
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool painted_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    QElapsedTimer clock;
    clock.start();
    double last = 0;
    const auto phase = [&](const char* what) {
        const double now = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        std::printf("%-36s %8.1f ms  (at %7.1f ms)\n", what, now - last, now);
        last = now;
    };

    QApplication app(argc, argv);
    phase("QApplication");
    CAppMain::SetUpApplication();
    phase("names, icon, font");
    const bool socketLayer = CAppMain::SocketLayerReady();
    phase("socket layer");
    MainWindow window;
    phase("main window built (with port scan)");
    FirstPaint painted;
    window.installEventFilter(&painted);
    window.show();
    phase("shown");
    QApplication::exec();
    phase("first paint");
    std::printf("%-36s %8.1f ms\n", "main() to first paint", last);
    return socketLayer ? 0 : 1;
}
