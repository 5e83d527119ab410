// lumarixctl flash beside Bootfeed in the same run: the full 16382-line transfer to
// switcher-sim --loader paced as a 115200-baud line, first from the command line, then from
// Bootfeed's window. Prints what each adds to the line's own limit, from the sim's figures.
#include <QApplication>
#include <QProcess>
#include <QRegularExpression>
#include <cstdio>
#include <optional>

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
    const auto ctl = RunCtl();
    const auto bootfeed = RunBootfeed();
    if (!ctl || !bootfeed) {
        return 1;
    }
    std::printf("16382 lines at 115200 baud, line limit %.3f s\n", ctl->limit);
    std::printf("  lumarixctl flash: %.3f s, %.2f %% over the line's limit (%s)\n", ctl->total,
                ctl->Over(), ctl->lines.c_str());
    std::printf("  Bootfeed:         %.3f s, %.2f %% over the line's limit (%s)\n", bootfeed->total,
                bootfeed->Over(), bootfeed->lines.c_str());
    std::printf("  lumarixctl / Bootfeed: %.4f (goal: at most 1)\n", ctl->total / bootfeed->total);
    return 0;
}
