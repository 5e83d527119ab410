// Figures of the main dialog's logic: how long the start-up port scan takes, and how many
// full-state replies per second the parser and dispatcher take in.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "common/serial/CSerialLink.h"
#include "common/serial/PortMap.h"
#include "control/main/CMainDlg.h"
#include "tests/control/main/FakeMainView.h"
#include "tests/control/main/RecordingPages.h"
#include "tests/support/FakeMessageBoxes.h"
#include "tests/support/FakePortChoiceView.h"
#include "tests/support/ManualUiThread.h"
#include "tests/support/Pty.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Members are built in declaration order and destroyed in reverse, so `ui` has to stand before
// `serial`, and `dlg` after everything passed to it. The pages are attached in the constructor
// body, once all members exist.
struct Dialog {
    ManualUiThread ui;
    CSerialLink serial{ui};
    FakeMessageBoxes boxes;
    FakeMainView view;
    FakePortChoiceView portView;
    RecordingPages pages;
    CMainDlg dlg{serial, ui, boxes, view, portView};
    Dialog() { dlg.AttachPages(pages.Pages()); }
};

// Gives the mean over `rounds` scans by one dialog, built before the clock starts; the count
// listed is what the view holds after the last scan.
void ScanFigure(const char* what, int rounds) {
    Dialog d;
    const auto start = Clock::now();
    for (int i = 0; i < rounds; ++i) {
        d.dlg.ScanPorts();
    }
    std::printf("%-46s %8.2f ms per scan (%zu listed)\n", what, Ms(Clock::now() - start) / rounds,
                d.portView.ports.size());
}

}  // namespace

int main() {
    {
        TempPortDirectory dir;
        ScanFigure("port scan, no links (this machine's devices)", 20);
        Pty a;
        Pty b;
        // Registered only after the first figure, which is to run without links; both
        // pseudo-terminals stay open until the second is done.
        portmap::Register(3, a.SlavePath());
        portmap::Register(7, b.SlavePath());
        ScanFigure("port scan, COM3 and COM7 on pseudo-terminals", 20);
    }

    Dialog d;
    d.dlg.Links().networkOn = 1;
    std::string reply = "@ 0e";
    // 4 characters of head, 40 times 3 and 2 of tail make 126.
    for (int i = 0; i < 40; ++i) {
        reply += " 4c";
    }
    reply += " #";
    constexpr int kFrames = 200000;
    const auto start = Clock::now();
    for (int i = 0; i < kFrames; ++i) {
        d.dlg.FeedNetworkText(reply);
        // Emptied each round so that recorded calls don't pile up over 200000 frames; the clearing
        // counts in the time.
        d.pages.calls.clear();
    }
    const double ms = Ms(Clock::now() - start);
    // With 400 ms in all, this prints 500000 frames/s and 2.00 us each.
    std::printf("%-46s %8.0f frames/s (%.2f us each, %zu characters)\n",
                "full-state reply through parser and dispatcher", kFrames / ms * 1000.0,
                ms * 1000.0 / kFrames, reply.size());
    return 0;
}
