// A firmware transfer from Bootfeed's window through the serial driver and the user-interface
// thread hand-off to switcher-sim --loader, paced as a 115200-baud line, beside the same
// transfer by minimal_loader (one thread, poll, answers on "#"), in interleaved runs. Prints for
// each the time it adds to the line's own limit, its processor time and its context switches
// (voluntary and involuntary) per line, and Bootfeed's ratios to the minimal loader's,
// min/median/max over the runs. Bootfeed's figures are those of this whole process (the window,
// the driver's monitor and every other thread) from "Update" to the transfer's end; the minimal
// loader's are its whole process from start to exit.
//
//   loader_transfer_bench [--lines N] [--runs R] [--echo] [--events]
//     --lines N   Intel HEX lines of the firmware (default 16381: the largest slg file, about
//                 85 s per transfer; 2000 takes about 11 s)
//     --runs R    pairs of runs (default 3)
//     --echo      Bootfeed with the debug echo on
//     --events    also where Bootfeed's user-interface thread spends its time, by event kind
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/BootfeedSession.h"

namespace {

struct Options {
    int hexLines = 16381;
    int runs = 3;
    bool echo = false;
    bool events = false;
};

// Where the user-interface thread spends its time: each outermost event's handling, by kind.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;

    enum Kind { Bytes, Painting, Timers, Other, KindCount };
    struct Share {
        double seconds = 0;
        double longest = 0;
        long count = 0;
    };

    bool notify(QObject* receiver, QEvent* event) override {
        if (!timing || depth_ > 0) {
            return QApplication::notify(receiver, event);
        }
        ++depth_;
        QElapsedTimer clock;
        clock.start();
        const bool result = QApplication::notify(receiver, event);
        const double seconds = static_cast<double>(clock.nsecsElapsed()) * 1e-9;
        --depth_;
        Share& share = shares_[KindOf(event->type())];
        share.seconds += seconds;
        share.longest = std::max(share.longest, seconds);
        ++share.count;
        return result;
    }

    void Reset() { shares_ = {}; }
    // The shares per served line, in microseconds.
    void Print(double lines) const {
        static const char* const names[KindCount] = {"received bytes", "painting", "timers",
                                                     "other"};
        std::printf("  user-interface thread per line:");
        for (int k = 0; k < KindCount; ++k) {
            std::printf(" %s %.1f us (%ld events, longest %.0f us)%s", names[k],
                        1e6 * shares_[k].seconds / lines, shares_[k].count,
                        1e6 * shares_[k].longest, k + 1 < KindCount ? ";" : "\n");
        }
    }

    bool timing = false;

private:
    static Kind KindOf(QEvent::Type type) {
        switch (type) {
            // The serial driver hands received bytes over through an event descriptor.
            case QEvent::SockAct:
                return Bytes;
            case QEvent::UpdateRequest:
            case QEvent::UpdateLater:
            case QEvent::Paint:
                return Painting;
            case QEvent::Timer:
                return Timers;
            default:
                return Other;
        }
    }

    int depth_ = 0;
    std::array<Share, KindCount> shares_{};
};

struct Figures {
    double overLimitPercent = 0;  // time added to the line's own limit
    double cpuSeconds = 0;
    double contextSwitches = 0;  // voluntary and involuntary
};

// Processor time of this process's threads so far, in seconds: the serial driver's monitor
// (it names itself), the user-interface thread (the main one) and all others.
struct ThreadShares {
    double monitor = 0;
    double ui = 0;
    double other = 0;
};

ThreadShares OwnThreadShares() {
    ThreadShares shares;
    const double tick = 1.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
    const std::string self = std::to_string(::getpid());
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream statFile(task.path() / "stat");
        std::string stat;
        std::getline(statFile, stat);
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        // After the name in parentheses: state, then fields 4 to 13, then utime and stime.
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        std::istringstream fields(stat.substr(close + 1));
        std::string skip;
        for (int field = 3; field <= 13; ++field) {
            fields >> skip;
        }
        double utime = 0;
        double stime = 0;
        fields >> utime >> stime;
        const double seconds = (utime + stime) * tick;
        if (name == "serial-monitor") {
            shares.monitor += seconds;
        } else if (task.path().filename() == self) {
            shares.ui += seconds;
        } else {
            shares.other += seconds;
        }
    }
    return shares;
}

// This process so far, all its threads: processor time and context switches.
Figures OwnUsage() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return {0,
            static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6,
            static_cast<double>(usage.ru_nvcsw + usage.ru_nivcsw)};
}

const std::vector<std::string> kSimOptions = {"--model",   "3", "--pace-baud", "115200",
                                              "--fillers", "1", "--stats",     "-q"};

// The sim's projection against the line's limit, from its transfer figures.
std::optional<double> OverLimitPercent(BootfeedSession& session) {
    if (!session.WaitFor([&] { return session.SimSaid("% of the limit"); }, 900000)) {
        std::fprintf(stderr, "transfer did not end:\n%s\n", session.SimOutput().c_str());
        return std::nullopt;
    }
    static const QRegularExpression figures(
        QStringLiteral("baud: ([0-9.]+) s \\(line limit ([0-9.]+) s"));
    const auto m = figures.match(QString::fromStdString(session.SimOutput()));
    if (!m.hasMatch()) {
        std::fprintf(stderr, "no figures in:\n%s\n", session.SimOutput().c_str());
        return std::nullopt;
    }
    const double projected = m.captured(1).toDouble();
    const double limit = m.captured(2).toDouble();
    return 100.0 * (projected - limit) / limit;
}

std::optional<Figures> RunBootfeed(TimedApplication& app, const Options& o) {
    BootfeedSession session;
    const std::string slg = session.MakeSlg(o.hexLines);
    if (slg.empty() || !session.StartSim(kSimOptions) || !session.Connect("QBW30")) {
        std::fprintf(stderr, "set-up failed:\n%s\n", session.SimOutput().c_str());
        return std::nullopt;
    }
    if (o.echo) {
        session.Window()
            .findChild<QPlainTextEdit*>(QStringLiteral("1004"))
            ->setPlainText(QStringLiteral("rxtracemark"));
        session.Click("1009");
    }
    app.Reset();
    app.timing = o.events;
    const Figures before = OwnUsage();
    const ThreadShares threadsBefore = OwnThreadShares();
    session.Update(slg);
    const auto over = OverLimitPercent(session);
    const Figures after = OwnUsage();
    const ThreadShares threadsAfter = OwnThreadShares();
    app.timing = false;
    if (!over) {
        return std::nullopt;
    }
    const double lines = o.hexLines + 1;
    std::printf(
        "  Bootfeed's processor time per line by thread: serial monitor %.0f us, "
        "user-interface thread %.0f us, others %.0f us\n",
        1e6 * (threadsAfter.monitor - threadsBefore.monitor) / lines,
        1e6 * (threadsAfter.ui - threadsBefore.ui) / lines,
        1e6 * (threadsAfter.other - threadsBefore.other) / lines);
    if (o.events) {
        app.Print(o.hexLines + 1);
    }
    return Figures{*over, after.cpuSeconds - before.cpuSeconds,
                   after.contextSwitches - before.contextSwitches};
}

std::optional<Figures> RunMinimal(const Options& o) {
    BootfeedSession session;
    const std::string slg = session.MakeSlg(o.hexLines);
    if (slg.empty() || !session.StartSim(kSimOptions)) {
        std::fprintf(stderr, "set-up failed:\n%s\n", session.SimOutput().c_str());
        return std::nullopt;
    }
    const std::string device = portmap::Snapshot::Read().Resolve(BootfeedSession::kCom).devicePath;
    QProcess loader;
    loader.start(QStringLiteral(MINIMAL_LOADER_PATH),
                 {QString::fromStdString(device), QString::fromStdString(slg)});
    const auto over = OverLimitPercent(session);
    loader.waitForFinished(30000);
    static const QRegularExpression usage(
        QStringLiteral("cpu-seconds ([0-9.]+)\ncontext-switches ([0-9]+)"));
    const auto m = usage.match(QString::fromUtf8(loader.readAllStandardOutput()));
    if (!over || !m.hasMatch()) {
        std::fprintf(stderr, "minimal loader: %s\n", loader.readAllStandardError().constData());
        return std::nullopt;
    }
    return Figures{*over, m.captured(1).toDouble(), m.captured(2).toDouble()};
}

void PrintSpread(const char* what, std::vector<double> ratios, double goal) {
    std::sort(ratios.begin(), ratios.end());
    std::printf("%-34s min %.2fx  median %.2fx  max %.2fx  (goal: at most %.2fx)\n", what,
                ratios.front(), ratios[ratios.size() / 2], ratios.back(), goal);
}

bool Parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--lines") == 0 && hasValue) {
            o.hexLines = std::clamp(std::atoi(argv[++i]), 10, 16381);
        } else if (std::strcmp(argv[i], "--runs") == 0 && hasValue) {
            o.runs = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--echo") == 0) {
            o.echo = true;
        } else if (std::strcmp(argv[i], "--events") == 0) {
            o.events = true;
        } else {
            std::fprintf(stderr,
                         "usage: loader_transfer_bench [--lines N] [--runs R] [--echo] "
                         "[--events]\n");
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!Parse(argc, argv, o)) {
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    TimedApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Bootfeed"));
    std::printf("%d-line slg file at 115200 baud%s, %d interleaved runs each\n", o.hexLines + 1,
                o.echo ? ", Bootfeed's debug echo on" : "", o.runs);
    const double lines = o.hexLines + 1;
    std::vector<double> overRatios;
    std::vector<double> cpuRatios;
    std::vector<double> switchRatios;
    for (int run = 1; run <= o.runs; ++run) {
        const auto bootfeed = RunBootfeed(app, o);
        const auto minimal = RunMinimal(o);
        if (!bootfeed || !minimal) {
            return 1;
        }
        std::printf(
            "run %d: over the line's limit: Bootfeed %.2f %%, minimal loader %.2f %% (%.2fx); "
            "processor time: Bootfeed %.2f s, minimal loader %.2f s (%.2fx); context switches "
            "per line: Bootfeed %.1f, minimal loader %.1f (%.2fx)\n",
            run, bootfeed->overLimitPercent, minimal->overLimitPercent,
            bootfeed->overLimitPercent / minimal->overLimitPercent, bootfeed->cpuSeconds,
            minimal->cpuSeconds, bootfeed->cpuSeconds / minimal->cpuSeconds,
            bootfeed->contextSwitches / lines, minimal->contextSwitches / lines,
            bootfeed->contextSwitches / minimal->contextSwitches);
        std::fflush(stdout);
        overRatios.push_back(bootfeed->overLimitPercent / minimal->overLimitPercent);
        cpuRatios.push_back(bootfeed->cpuSeconds / minimal->cpuSeconds);
        switchRatios.push_back(bootfeed->contextSwitches / minimal->contextSwitches);
    }
    PrintSpread("time over the limit, Bootfeed/minimal:", overRatios, 1.15);
    PrintSpread("processor time, Bootfeed/minimal:", cpuRatios, 1.3);
    PrintSpread("context switches, Bootfeed/minimal:", switchRatios, 1.5);
    return 0;
}
