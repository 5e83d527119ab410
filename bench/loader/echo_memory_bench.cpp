// Prints what 10 MB of device output costs Bootfeed's real window (offscreen) with the debug echo
// on: the size of the log and the process's resident memory, beside the same 10 MB with the echo
// off in the same run. The characters go to the window's logic as the serial driver hands them,
// with the event loop run between chunks so that flushes and trims happen as they would.
#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <cstdio>
#include <fstream>
#include <string>

#include "loader/main/CLoaderApp.h"
#include "loader/main/LoaderWindow.h"
#include "tests/support/PortFixture.h"

namespace {

constexpr std::size_t kDeviceBytes = 10 * 1000 * 1000;
constexpr std::size_t kChunk = 4096;

// Resident and peak resident memory in kB.
std::pair<long, long> Memory() {
    std::ifstream status("/proc/self/status");
    long rss = -1;
    long peak = -1;
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            rss = std::stol(line.substr(6));
        } else if (line.rfind("VmHWM:", 0) == 0) {
            peak = std::stol(line.substr(6));
        }
    }
    return {rss, peak};
}

void RunEvents(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

// Debug text and line requests, as a talkative device sends them.
void Feed(LoaderWindow& window) {
    const std::string pattern =
        "dbg: hdmi rx 3 locked, 594 MHz, ch 2 ok\n@ 94 02 0a 1f #@ 95 01 00 #\n";
    std::size_t fed = 0;
    while (fed < kDeviceBytes) {
        for (std::size_t i = 0; i < kChunk; ++i, ++fed) {
            window.Dialog().OnReceivedChar(
                static_cast<unsigned char>(pattern[fed % pattern.size()]), 1);
        }
        QApplication::processEvents();
    }
    RunEvents(400);  // the flush after the last character
}

void Print(const char* what, LoaderWindow& window, QPlainTextEdit& box) {
    const auto [rss, peak] = Memory();
    std::printf("  %-22s log %9zu bytes, box %8d lines %9d chars, RSS %7ld kB, peak %7ld kB\n",
                what, window.Dialog().LogTextField().size(), box.document()->blockCount(),
                box.document()->characterCount(), rss, peak);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    CLoaderApp::SetUpApplication();
    PortFixture ports;  // a private port map: the window's scan probes nothing of the machine's
    LoaderWindow window;
    window.show();
    auto& box = *window.findChild<QPlainTextEdit*>(QStringLiteral("1004"));
    RunEvents(200);

    std::printf("%zu MB of device output to Bootfeed's window:\n", kDeviceBytes / 1000000);
    Print("window open", window, box);
    Feed(window);
    Print("echo off (baseline)", window, box);
    box.setPlainText(QStringLiteral("rxtracemark"));
    window.Dialog().OnClear();
    Feed(window);
    Print("echo on", window, box);
    return 0;
}
