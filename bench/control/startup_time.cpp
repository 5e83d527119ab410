// Lumarix's start from main() to its main window's first paint, against the floor of any Qt
// program: an empty window with five tabs (empty-window-startup), both started afresh in turns
// in the same run. Prints min, median and max of both and of the ratio of each pair, then where
// Lumarix's time goes, phase by phase. `--once` is one start of Lumarix with its phases;
// `--rounds N` sets the number of pairs (15). The port scan probes COM1 to COM30 through the
// port map of $XDG_CONFIG_HOME, as the program does. Run it offscreen and under an X server.
#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "bench/control/FirstPaint.h"
#include "control/main/CAppMain.h"
#include "control/main/MainWindow.h"

namespace {

constexpr const char* kTotalLine = "main() to first paint";

int StartOnce(int argc, char** argv) {
    QElapsedTimer clock;
    clock.start();
    double last = 0;
    double lastCpu = 0;
    const auto phase = [&](const char* what) {
        const double now = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        timespec cpu{};
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
        const double cpuNow = static_cast<double>(cpu.tv_sec) * 1e3 + cpu.tv_nsec / 1e6;
        std::printf("  %-36s %8.2f ms  (at %7.2f ms, CPU of all threads %6.2f ms)\n", what,
                    now - last, now, cpuNow - lastCpu);
        last = now;
        lastCpu = cpuNow;
    };
    QApplication app(argc, argv);
    phase("QApplication");
    CAppMain::SetUpApplication();
    phase("names, icon, font");
    const bool socketLayer = CAppMain::SocketLayerReady();
    phase("socket layer");
    MainWindow window;
    phase("main window built (with port scan)");
    QuitOnFirstPaint painted(window);
    window.show();
    phase("shown");
    QApplication::exec();
    phase("first paint");
    std::printf("%s %.3f ms\n", kTotalLine, last);
    return socketLayer ? 0 : 1;
}

// Runs `command` and returns everything it printed, or nothing when it failed.
std::string Output(const std::string& command) {
    std::string text;
    FILE* out = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (out == nullptr) {
        return text;
    }
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, out) != nullptr) {
        text += buffer;
    }
    return ::pclose(out) == 0 ? text : std::string();
}

double TotalOf(const std::string& output) {
    const auto at = output.rfind(kTotalLine);
    return at == std::string::npos ? -1 : std::atof(output.c_str() + at + std::strlen(kTotalLine));
}

struct Spread {
    double min, median, max;
};

Spread SpreadOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return {values.front(), values[values.size() / 2], values.back()};
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 15;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--once") == 0) {
            return StartOnce(argc, argv);
        }
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        }
    }
    const std::string self = std::string("'") + argv[0] + "' --once";
    const std::string baseline = std::string("'") + EMPTY_WINDOW_PATH + "'";
    std::vector<double> lumarix, empty, ratio;
    std::string phases;
    for (int round = 0; round < rounds; ++round) {
        const double floor = TotalOf(Output(baseline));
        phases = Output(self);
        const double ours = TotalOf(phases);
        if (floor <= 0 || ours <= 0) {
            std::fprintf(stderr, "lumarix-startup-time: a start failed (is there a display?)\n");
            return 1;
        }
        empty.push_back(floor);
        lumarix.push_back(ours);
        ratio.push_back(ours / floor);
    }
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    std::printf("main() to first paint, %d starts of each in turn (platform %s)\n", rounds,
                platform != nullptr ? platform : "default");
    std::printf("%-32s %8s %8s %8s\n", "", "min", "median", "max");
    for (const auto& [what, values, unit] :
         {std::tuple{"Lumarix", SpreadOf(lumarix), "ms"},
          std::tuple{"empty window, five tabs", SpreadOf(empty), "ms"},
          std::tuple{"ratio, pair by pair", SpreadOf(ratio), "x"}}) {
        std::printf("%-32s %8.2f %8.2f %8.2f %s\n", what, values.min, values.median, values.max,
                    unit);
    }
    std::printf("where Lumarix's time went in its last start:\n%s", phases.c_str());
    return 0;
}
