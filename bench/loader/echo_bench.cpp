// Prints what Bootfeed's debug echo costs per received character: bursts of 1000 characters
// handed to the dialog's logic as the serial driver hands them, with the echo on, beside the
// same bursts with the echo off (the frame parser alone) in the same run, as a ratio. The flush
// timer is the window's own Qt timer; each burst is flushed, untimed, before the next.
#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "common/qt/QtTimerHost.h"
#include "common/serial/CSerialLink.h"
#include "loader/main/CLoaderDlg.h"
#include "tests/loader/main/FakeLoaderView.h"
#include "tests/support/FakeMessageBoxes.h"
#include "tests/support/FakePortChoiceView.h"
#include "tests/support/ManualUiThread.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBurst = 1000;
constexpr int kRounds = 300;

class Forward : public ITimerClient {
public:
    ITimerClient* to = nullptr;
    void OnTimer(int id) override { to->OnTimer(id); }
};

struct Figures {
    double minNs, medianNs, maxNs;
};

Figures Summary(std::vector<double> perChar) {
    std::sort(perChar.begin(), perChar.end());
    return {perChar.front(), perChar[perChar.size() / 2], perChar.back()};
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ManualUiThread ui;
    CSerialLink serial{ui};
    Forward forward;
    QtTimerHost timers{forward};
    FakeMessageBoxes boxes;
    FakeLoaderView view;
    FakePortChoiceView ports;
    std::int64_t now = 0;
    CLoaderDlg dlg{serial, timers, boxes, view, ports, [&] { return now; }};
    forward.to = &dlg;

    // Device output as the echo shows it: line requests, one frame after another.
    std::string burst;
    while (burst.size() < kBurst) {
        burst += "@ 94 02 00 00 #";
    }
    burst.resize(kBurst);

    const auto measure = [&] {
        std::vector<double> perChar;
        for (int round = 0; round < kRounds; ++round) {
            const auto start = Clock::now();
            for (const char ch : burst) {
                dlg.OnReceivedChar(static_cast<unsigned char>(ch), 1);
            }
            perChar.push_back(
                std::chrono::duration<double, std::nano>(Clock::now() - start).count() / kBurst);
            now += CLoaderDlg::kDebugFlushMs;
            dlg.OnTimer(CLoaderDlg::kDebugFlushTimer);
            view.log.clear();
        }
        return Summary(perChar);
    };

    // Alternate echo off and on, so that both see the same machine.
    std::vector<double> off, on;
    for (int pass = 0; pass < 5; ++pass) {
        view.Type("rxtraceclear");
        dlg.OnClear();
        off.push_back(measure().medianNs);
        view.Type("rxtracemark");
        dlg.OnClear();
        on.push_back(measure().medianNs);
    }
    const Figures offFig = Summary(off);
    const Figures onFig = Summary(on);
    std::printf(
        "received character to its handler, bursts of %d, %d rounds x 5 passes (median per "
        "pass):\n",
        kBurst, kRounds);
    std::printf("  echo off (baseline):  min %6.1f ns  median %6.1f ns  max %6.1f ns\n",
                offFig.minNs, offFig.medianNs, offFig.maxNs);
    std::printf("  echo on:              min %6.1f ns  median %6.1f ns  max %6.1f ns\n",
                onFig.minNs, onFig.medianNs, onFig.maxNs);
    std::printf("  echo on / echo off:   %.2fx (median)\n", onFig.medianNs / offFig.medianNs);
    return 0;
}
