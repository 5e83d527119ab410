// The floor of a start: an empty Qt window with five tabs, from main() to its first paint. The
// start-up timer runs it beside Lumarix and prints both figures; on its own it prints its own.
#include <QApplication>
#include <QHBoxLayout>
#include <QTabWidget>
#include <cstdio>

#include "bench/control/FirstPaint.h"

int main(int argc, char** argv) {
    const double started = MonotonicMs();
    QApplication app(argc, argv);
    QWidget window;
    auto* tabs = new QTabWidget(&window);
    for (const char* name :
         {"Port Set", "EDID Config", "IP Config", "Net Config", "System Config"}) {
        tabs->addTab(new QWidget, QString::fromUtf8(name));
    }
    auto* layout = new QHBoxLayout(&window);
    layout->addWidget(tabs);
    QuitOnFirstPaint painted(window);
    window.show();
    painted.Watch();
    QApplication::exec();
    std::printf("main() to first paint %.2f ms\n", painted.PaintedAtMs() - started);
    return 0;
}
