// The full 16382-line transfer from Bootfeed's window through the serial driver and the
// user-interface thread hand-off to switcher-sim --loader, paced as a 115200-baud line, once with
// the debug echo off and once with it on. Prints the sim's figures and the loader's share.
#include <QApplication>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <cstdio>

#include "tests/e2e/BootfeedSession.h"

namespace {

constexpr int kHexLines = 16381;  // its slg form has 16382 lines

// One run; false when the transfer did not complete.
bool Run(bool echo) {
    BootfeedSession session;
    const std::string slg = session.MakeSlg(kHexLines);
    if (slg.empty() ||
        !session.StartSim({QStringLiteral("--model"), QStringLiteral("3"),
                           QStringLiteral("--pace-baud"), QStringLiteral("115200"),
                           QStringLiteral("--stats"), QStringLiteral("-q")}) ||
        !session.Connect("QBW30")) {
        std::fprintf(stderr, "set-up failed:\n%s\n", session.SimOutput().constData());
        return false;
    }
    if (echo) {
        session.Window()
            .findChild<QPlainTextEdit*>(QStringLiteral("1004"))
            ->setPlainText(QStringLiteral("rxtracemark"));
        session.Click("1009");
    }
    session.Update(slg);
    if (!session.WaitFor([&] { return session.SimSaid("% of the limit"); }, 600000)) {
        std::fprintf(stderr, "transfer did not end:\n%s\n", session.SimOutput().constData());
        return false;
    }
    const QString out = QString::fromUtf8(session.SimOutput());
    static const QRegularExpression figures(
        QStringLiteral("(lines per second: [^\\n]*)\\n.*(turnaround per line: [^\\n]*)\\n.*"
                       "(projected at [^\\n]*\\(line limit ([0-9.]+) s, [^\\n]*)"),
        QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression projected(QStringLiteral("baud: ([0-9.]+) s"));
    const auto m = figures.match(out);
    const auto p = projected.match(out);
    if (!m.hasMatch() || !p.hasMatch()) {
        std::fprintf(stderr, "no figures in:\n%s\n", out.toUtf8().constData());
        return false;
    }
    const double limit = m.captured(4).toDouble();
    const double total = p.captured(1).toDouble();
    std::printf(
        "debug echo %s\n  %s\n  %s\n  %s\n  the loader adds %.2f %% to the line's limit "
        "(goal: at most %d %%)\n",
        echo ? "on" : "off", m.captured(1).toUtf8().constData(), m.captured(2).toUtf8().constData(),
        m.captured(3).toUtf8().constData(), 100.0 * (total - limit) / limit, echo ? 5 : 2);
    std::fflush(stdout);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Bootfeed"));
    const bool off = Run(false);
    const bool on = Run(true);
    return off && on ? 0 : 1;
}
