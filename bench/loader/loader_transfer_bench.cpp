// The full 16382-line transfer from Bootfeed's window through the serial driver and the
// user-interface thread hand-off to switcher-sim --loader, paced as a 115200-baud line, once with
// the debug echo off and once with it on. Prints the sim's figures and the loader's share.
#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <array>
#include <cstdio>

#include "tests/e2e/BootfeedSession.h"

namespace {

constexpr int kHexLines = 16381;  // its slg form has 16382 lines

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
        if (depth_ > 0) {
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

private:
    static Kind KindOf(QEvent::Type type) {
        // The serial driver hands each byte over as one event of the program's own type.
        if (type >= QEvent::User && type <= QEvent::MaxUser) {
            return Bytes;
        }
        switch (type) {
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

// One run; false when the transfer did not complete.
bool Run(TimedApplication& app, bool echo) {
    BootfeedSession session;
    const std::string slg = session.MakeSlg(kHexLines);
    if (slg.empty() ||
        !session.StartSim({"--model", "3", "--pace-baud", "115200", "--stats", "-q"}) ||
        !session.Connect("QBW30")) {
        std::fprintf(stderr, "set-up failed:\n%s\n", session.SimOutput().c_str());
        return false;
    }
    if (echo) {
        session.Window()
            .findChild<QPlainTextEdit*>(QStringLiteral("1004"))
            ->setPlainText(QStringLiteral("rxtracemark"));
        session.Click("1009");
    }
    app.Reset();
    session.Update(slg);
    if (!session.WaitFor([&] { return session.SimSaid("% of the limit"); }, 600000)) {
        std::fprintf(stderr, "transfer did not end:\n%s\n", session.SimOutput().c_str());
        return false;
    }
    const QString out = QString::fromStdString(session.SimOutput());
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
    app.Print(kHexLines + 1);
    std::fflush(stdout);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    TimedApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Bootfeed"));
    const bool off = Run(app, false);
    const bool on = Run(app, true);
    return off && on ? 0 : 1;
}
