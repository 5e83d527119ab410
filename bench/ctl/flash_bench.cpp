// lumarixctl flash beside Bootfeed in the same run: the full 16382-line transfer to
// switcher-sim --loader paced as a 115200-baud line, from the command line and from Bootfeed's
// window in the order A B B A, so that a drift of the machine's speed falls on both alike.
// Prints what each adds to the line's own limit, from the sim's figures.
#include <QApplication>
#include <QProcess>
#include <QRegularExpression>
#include <cstdio>
#include <optional>
#include <vector>

#include "tests/e2e/BootfeedSession.h"

namespace {

constexpr int kHexLines = 16381;  // its slg form has 16382 lines
const std::vector<std::string> kSimOptions = {"--model", "3",       "--pace-baud",
                                              "115200",  "--stats", "-q"};

struct Figures {
    double limit = 0;
    double total = 0;
    std::string lines;
    double Over() const { return 100.0 * (total - limit) / limit; }
};

std::optional<Figures> Read(const std::string& simOutput) {
    static const QRegularExpression figures(
        QStringLiteral("(lines per second: [^\\n]*)\\n.*projected at [0-9]+ baud: ([0-9.]+) s "
                       "\\(line limit ([0-9.]+) s"),
        QRegularExpression::DotMatchesEverythingOption);
    const auto m = figures.match(QString::fromStdString(simOutput));
    if (!m.hasMatch()) {
        std::fprintf(stderr, "no figures in:\n%s\n", simOutput.c_str());
        return std::nullopt;
    }
    return Figures{m.captured(3).toDouble(), m.captured(2).toDouble(), m.captured(1).toStdString()};
}

std::optional<Figures> RunCtl() {
    BootfeedSession session;  // its port map, firmware file and simulator; no window
    const std::string slg = session.MakeSlg(kHexLines);
    if (slg.empty() || !session.StartSim(kSimOptions)) {
        return std::nullopt;
    }
    QProcess ctl;
    ctl.start(QStringLiteral(LUMARIXCTL_PATH),
              {QStringLiteral("--port"), QStringLiteral("COM%1").arg(BootfeedSession::kCom),
               QStringLiteral("--quiet"), QStringLiteral("flash"), QString::fromStdString(slg)});
    if (!ctl.waitForFinished(600000) || ctl.exitCode() != 0) {
        std::fprintf(stderr, "lumarixctl failed:\n%s\n", ctl.readAllStandardError().constData());
        return std::nullopt;
    }
    if (!session.WaitFor([&] { return session.SimSaid("% of the limit"); })) {
        return std::nullopt;
    }
    return Read(session.SimOutput());
}

std::optional<Figures> RunBootfeed() {
    BootfeedSession session;
    const std::string slg = session.MakeSlg(kHexLines);
    if (slg.empty() || !session.StartSim(kSimOptions) || !session.Connect("QBW30")) {
        return std::nullopt;
    }
    session.Update(slg);
    if (!session.WaitFor([&] { return session.SimSaid("% of the limit"); }, 600000)) {
        return std::nullopt;
    }
    return Read(session.SimOutput());
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Bootfeed"));
    std::vector<Figures> ctl, bootfeed;
    for (const bool first : {true, false, false, true}) {
        const auto run = first ? RunCtl() : RunBootfeed();
        if (!run) {
            return 1;
        }
        (first ? ctl : bootfeed).push_back(*run);
        std::printf("  %-17s %.3f s, %.2f %% over the line's limit (%s)\n",
                    first ? "lumarixctl flash:" : "Bootfeed:", run->total, run->Over(),
                    run->lines.c_str());
        std::fflush(stdout);
    }
    const auto mean = [](const std::vector<Figures>& runs) {
        double total = 0;
        for (const auto& r : runs) {
            total += r.total;
        }
        return total / static_cast<double>(runs.size());
    };
    const double limit = ctl.front().limit;
    std::printf("16382 lines at 115200 baud, line limit %.3f s; means of two runs each:\n", limit);
    std::printf(
        "  lumarixctl %.2f %%, Bootfeed %.2f %% over the limit; lumarixctl / Bootfeed %.4f "
        "(goal: at most 1)\n",
        100.0 * (mean(ctl) - limit) / limit, 100.0 * (mean(bootfeed) - limit) / limit,
        mean(ctl) / mean(bootfeed));
    return 0;
}
