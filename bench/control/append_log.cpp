// Prints how long one line appended to the routing page's log takes in an empty log and in a
// log of 1 MB, through the real widget (run with QT_QPA_PLATFORM=offscreen without a display).
#include <QApplication>
#include <QPlainTextEdit>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "control/main/DeviceState.h"
#include "control/main/LinkState.h"
#include "control/routing/RoutingGrid.h"
#include "control/routing/RoutingPageWidget.h"
#include "tests/support/FakeMessageBoxes.h"

namespace {

using Clock = std::chrono::steady_clock;

class NoLink : public IFrameSender {
public:
    bool SendFrame(const std::string&) override { return false; }
};

constexpr int kSamples = 200;
const std::string kLine = "Set Input 3 to Output 6!";

struct Figures {
    double appendUs;          // the append alone
    double appendAndPaintUs;  // the append and the repaint it causes
};

double Median(std::vector<double> values) {
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

double MicrosSince(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// Median over kSamples appends; `reset` runs before each one, outside the measurement.
template <class Reset>
Figures Measure(CRoutingPage& page, Reset reset) {
    std::vector<double> alone;
    std::vector<double> painted;
    for (int i = 0; i < kSamples; ++i) {
        reset();
        QApplication::processEvents();
        const auto start = Clock::now();
        page.AppendLog(kLine);
        alone.push_back(MicrosSince(start));
        QApplication::processEvents();
        painted.push_back(MicrosSince(start));
    }
    return {Median(alone), Median(painted)};
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    DeviceState device;
    LinkState links;
    NoLink sender;
    FakeMessageBoxes boxes;
    PageContext context{device, links, sender, boxes};
    RoutingPageWidget widget(context);
    widget.resize(700, 520);
    widget.show();
    CRoutingPage& page = widget.Page();
    auto* log = widget.findChild<QPlainTextEdit*>(QString::number(kRoutingLogId));

    const Figures empty = Measure(page, [&] { page.ClearLog(); });

    // Filled to a size, then measured there; the log grows by kSamples lines meanwhile.
    auto filledTo = [&](int characters) {
        while (log->document()->characterCount() < characters) {
            page.AppendLog(kLine);
        }
        QApplication::processEvents();
        return Measure(page, [] {});
    };
    const Figures screenful = filledTo(2'500);  // about 100 lines: more than the box shows
    const Figures oneMb = filledTo(1'000'000);
    const Figures fourMb = filledTo(4'000'000);

    std::printf("one AppendLog of a %zu-character line, median of %d, offscreen:\n", kLine.size(),
                kSamples);
    auto print = [](const char* what, const Figures& f) {
        std::printf("  %-22s %8.1f us append, %8.1f us with repaint\n", what, f.appendUs,
                    f.appendAndPaintUs);
    };
    print("empty log:", empty);
    print("log of 100 lines:", screenful);
    print("log of 1 MB:", oneMb);
    print("log of 4 MB:", fourMb);
    return 0;
}
