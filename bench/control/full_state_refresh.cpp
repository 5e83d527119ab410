// Prints how long the main window takes from the last byte of a full-state reply to its pages
// showing the new state: the dispatch alone (every page's controls set), and the dispatch with
// the repaint of the page in front. Real main window and pages, offscreen, no link open.
#include <QApplication>
#include <QTabWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "control/main/MainWindow.h"
#include "tests/support/Pty.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSamples = 200;

// Eight triples (route, EDID mode, EDID options) and the 16 name bytes. Two states that differ
// in every field, so that each reply changes every control it reaches.
std::string FullStateReply(int variant) {
    std::string reply = "@ 0e";
    char pair[16];
    for (int i = 0; i < 8; ++i) {
        const int route = (i + variant) % 8;
        const int mode = variant == 0 ? i % 4 : 4 + i;
        const int options = variant == 0 ? 0x02 | 0x10 : 0x08 | 0x81;
        std::snprintf(pair, sizeof pair, " %02x %02x %02x", route, mode, options);
        reply += pair;
    }
    for (const char ch : std::string(variant == 0 ? "Lobby-Matrix-01" : "Hall-Switcher-2")) {
        std::snprintf(pair, sizeof pair, " %02x", static_cast<unsigned char>(ch));
        reply += pair;
    }
    return reply + " 00 #";
}

double Median(std::vector<double> values) {
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

double MicrosSince(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

struct Figures {
    double dispatchUs;
    double paintedUs;
};

// Replies taken in turn from `replies`.
Figures Measure(MainWindow& window, const std::vector<std::string>& replies) {
    std::vector<double> dispatched;
    std::vector<double> painted;
    for (int i = 0; i < kSamples; ++i) {
        const std::string& reply = replies[static_cast<std::size_t>(i) % replies.size()];
        for (std::size_t k = 0; k + 1 < reply.size(); ++k) {
            window.Dialog().FeedChar(static_cast<unsigned char>(reply[k]));
        }
        QApplication::processEvents();
        const auto start = Clock::now();
        window.Dialog().FeedChar('#');
        dispatched.push_back(MicrosSince(start));
        QApplication::processEvents();
        painted.push_back(MicrosSince(start));
    }
    return {Median(dispatched), Median(painted)};
}

}  // namespace

int main(int argc, char** argv) {
    TempPortDirectory ports;  // the window's port scan sees no one's registered ports
    QApplication app(argc, argv);
    MainWindow window;
    window.resize(1000, 770);
    window.show();
    QApplication::processEvents();
    auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("1002"));

    std::printf("full-state reply (%zu characters), last byte to pages refreshed, median of %d:\n",
                FullStateReply(0).size(), kSamples);
    for (int tab = 0; tab < tabs->count(); ++tab) {
        tabs->setCurrentIndex(tab);
        QApplication::processEvents();
        const QByteArray name = tabs->tabText(tab).toUtf8();
        const Figures changed = Measure(window, {FullStateReply(0), FullStateReply(1)});
        const Figures same = Measure(window, {FullStateReply(0)});
        std::printf(
            "  %-14s in front, every field changed: %7.1f us dispatch, %7.1f us with repaint\n",
            name.constData(), changed.dispatchUs, changed.paintedUs);
        std::printf(
            "  %-14s in front, the same state again: %7.1f us dispatch, %7.1f us with repaint\n",
            name.constData(), same.dispatchUs, same.paintedUs);
    }
    return 0;
}
