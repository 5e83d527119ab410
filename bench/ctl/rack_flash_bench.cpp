// lumarixctl flash over a rack: eight switcher-sim units paced as 115200-baud lines in both
// directions, so that a transfer lasts as long as on the device's own wire, each flashed with
// the full 16382-line file. In one run: the one-port flash as the baseline, one unit alone
// through the campaign, all eight at once, one alone again: the eight's wall time beside the
// one's (each line has its own wire, so the goal is under 1.1 times), and the processor time
// of lumarixctl per unit beside the one-port flash's.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <QRegularExpression>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/SimProcess.h"
#include "tests/support/TempDir.h"

extern char** environ;

namespace {

constexpr int kUnits = 8;
constexpr const char* kHexLines = "16381";  // its slg form has 16382 lines, the table's capacity

struct Run {
    double wallSeconds = 0;
    double cpuSeconds = 0;  // user and system time of lumarixctl
    int status = -1;
};

// Runs `args` and waits; its wall time and the processor time it took.
std::optional<Run> Measure(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        return std::nullopt;
    }
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid) {
        return std::nullopt;
    }
    Run run;
    run.wallSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    run.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// "line limit 83.118 s" of a sim's figures: the wire's own time for the transfer.
double LineLimit(SimProcess& sim) {
    sim.WaitFor("% of the limit", std::chrono::seconds(30));
    const auto m = QRegularExpression(QStringLiteral("line limit ([0-9.]+) s"))
                       .match(QString::fromStdString(sim.Output()));
    return m.hasMatch() ? m.captured(1).toDouble() : 0;
}

}  // namespace

int main() {
    TempDir dir;
    setenv("XDG_CONFIG_HOME", dir.Root().c_str(), 1);
    const std::string hex = dir.Path("fw.hex");
    const std::string slg = dir.Path("fw.slg");
    const auto made = [](const std::optional<Run>& run) { return run && run->status == 0; };
    if (!made(Measure({SLGTOOL_PATH, "make", "--lines", kHexLines, hex})) ||
        !made(Measure({SLGTOOL_PATH, "derive", hex, slg}))) {
        return 1;
    }
    std::vector<std::unique_ptr<SimProcess>> sims;
    for (int com = 1; com <= kUnits; ++com) {
        sims.push_back(std::make_unique<SimProcess>(
            std::vector<std::string>{"--com", std::to_string(com), "--loader", "--model", "3",
                                     "--pace-baud", "115200", "--pace-received", "--stats", "-q",
                                     "--stdin"},
            dir.Root()));
        if (!sims.back()->WaitFor("ready")) {
            std::fprintf(stderr, "switcher-sim on COM%d did not start:\n%s\n", com,
                         sims.back()->Output().c_str());
            return 1;
        }
    }
    const auto flash = [&](const std::string& ports, const char* report) {
        return Measure({LUMARIXCTL_PATH, "flash", "--quiet", "--ports", ports, "--report",
                        dir.Path(report), slg});
    };
    std::printf("%d units, 16382 lines each, paced at 115200 baud both ways:\n", kUnits);
    std::fflush(stdout);
    const auto single = Measure({LUMARIXCTL_PATH, "--port", "COM4", "--quiet", "flash", slg});
    const double limit = LineLimit(*sims[3]);
    const auto first = flash("COM1", "one-before");
    const auto all = flash("COM1-COM" + std::to_string(kUnits), "all");
    const auto last = flash("COM2", "one-after");
    for (const auto* run : {&single, &first, &all, &last}) {
        if (!*run || (*run)->status != 0) {
            std::fprintf(stderr, "a flash failed (status %d)\n", *run ? (*run)->status : -1);
            return 1;
        }
    }
    const double one = (first->wallSeconds + last->wallSeconds) / 2;
    const double oneCpu = (first->cpuSeconds + last->cpuSeconds) / 2;
    std::printf("  wire time of one transfer (the sim's line limit): %.1f s\n", limit);
    std::printf("  one-port flash (the baseline): %.1f s, processor %.2f s\n", single->wallSeconds,
                single->cpuSeconds);
    std::printf("  one unit:    %.1f s and %.1f s (mean %.1f s), processor %.2f s\n",
                first->wallSeconds, last->wallSeconds, one, oneCpu);
    std::printf(
        "  %d units:    %.1f s = %.3f x one unit (goal: under 1.1), processor %.2f s = "
        "%.2f s per unit (one alone: %.2f s)\n",
        kUnits, all->wallSeconds, all->wallSeconds / one, all->cpuSeconds, all->cpuSeconds / kUnits,
        oneCpu);
    return 0;
}
