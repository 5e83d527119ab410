// Opens Lumarix's main window, connects it over UDP to the switcher that answers on 127.0.0.1
// (the address typed in, as an operator does without a search), routes two inputs, and saves a
// picture of every tab and of the About box: lumarix-screenshots DIRECTORY.
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "control/main/AboutDialog.h"
#include "control/main/CAppMain.h"
#include "control/main/MainWindow.h"
#include "control/network/IpAddressEdit.h"

namespace {

constexpr std::uint32_t kLoopback = 0x7f000001;  // 127.0.0.1

enum Tab { kPortSet, kEdidConfig, kIpConfig, kNetConfig, kSystemConfig };

bool Until(const std::function<bool()>& done, int timeoutMs = 10000) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return done();
}

void Settle(int ms) {
    Until([] { return false; }, ms);
}

// Controls share identifiers across pages, so each is looked up on its own page.
template <class W>
W& On(QTabWidget& tabs, int tab, const char* id) {
    auto* widget = tabs.widget(tab)->findChild<W*>(QString::fromLatin1(id));
    if (widget == nullptr) {
        std::fprintf(stderr, "control %s is missing on tab %d\n", id, tab);
        std::exit(1);
    }
    return *widget;
}

bool Fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    return false;
}

// Opens the socket on 127.0.0.1 and connects the device at 127.0.0.1; true once the device's
// full state and network record have filled the pages.
bool ConnectOverUdp(MainWindow& window, QTabWidget& tabs) {
    tabs.setCurrentIndex(kNetConfig);
    On<IpAddressEdit>(tabs, kNetConfig, "1082").SetAddress(kLoopback);
    On<QAbstractButton>(tabs, kNetConfig, "1001").click();
    if (On<QWidget>(tabs, kNetConfig, "1090").isHidden()) {
        return Fail("the socket did not open on 127.0.0.1");
    }
    On<IpAddressEdit>(tabs, kNetConfig, "1084").SetAddress(kLoopback);
    On<QAbstractButton>(tabs, kNetConfig, "1089").click();

    auto& name = *window.findChild<QLineEdit*>(QStringLiteral("1081"));
    if (!Until([&] { return !name.text().isEmpty(); })) {
        return Fail("no full-state reply from 127.0.0.1");
    }
    auto& mac = On<QLineEdit>(tabs, kIpConfig, "1077");
    if (!Until([&] { return !mac.text().isEmpty(); })) {
        return Fail("no network record from 127.0.0.1");
    }
    return true;
}

// Presses an input button of the routing page and waits for the device's acknowledgement to
// release the row again.
bool Route(QTabWidget& tabs, const char* button) {
    auto& press = On<QAbstractButton>(tabs, kPortSet, button);
    press.click();
    if (!Until([&] { return press.isEnabled(); })) {
        return Fail("a route was not acknowledged");
    }
    return true;
}

bool Save(QWidget& widget, const QDir& out, const QString& name) {
    const QString file = out.filePath(name);
    if (!widget.grab().save(file)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        return false;
    }
    std::printf("%s\n", qPrintable(file));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return 2;
    }
    CAppMain::SetUpApplication();
    const QDir out(QString::fromLocal8Bit(argv[1]));

    MainWindow window;
    window.show();
    auto& tabs = *window.findChild<QTabWidget*>(QStringLiteral("1002"));
    tabs.setCurrentIndex(kPortSet);
    if (!ConnectOverUdp(window, tabs) || !Route(tabs, "1063") ||  // input 3 to output 6
        !Route(tabs, "1043")) {                                   // input 8 to output 2
        return 1;
    }
    Settle(500);

    for (int i = 0; i < tabs.count(); ++i) {
        tabs.setCurrentIndex(i);
        Settle(300);
        const QString slug = tabs.tabText(i).toLower().replace(QLatin1Char(' '), QLatin1Char('-'));
        if (!Save(window, out, QStringLiteral("%1-%2.png").arg(i + 1).arg(slug))) {
            return 1;
        }
    }
    AboutDialog about(&window);
    about.show();
    Settle(300);
    return Save(about, out, QStringLiteral("%1-about.png").arg(tabs.count() + 1)) ? 0 : 1;
}
