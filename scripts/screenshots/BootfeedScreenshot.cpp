// Saves a picture of Bootfeed in the middle of a transfer to switcher-sim:
// bootfeed-screenshot FILE.png
#include <QApplication>
#include <QPixmap>
#include <QProgressBar>
#include <cstdio>

#include "loader/main/CLoaderApp.h"
#include "tests/e2e/BootfeedSession.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE.png\n", argv[0]);
        return 2;
    }
    CLoaderApp::SetUpApplication();
    BootfeedSession session;
    const std::string slg = session.MakeSlg(16381);
    // The device stops asking a third of the way through: the transfer stands still, running.
    if (slg.empty() ||
        !session.StartSim({"--model", "3", "--resend", "1500", "--stop-after", "5730"}) ||
        !session.Connect("QBW30")) {
        std::fprintf(stderr, "set-up failed:\n%s\n", session.SimOutput().c_str());
        return 1;
    }
    session.Update(slg);
    if (!session.WaitFor([&] { return session.SimSaid("stopped asking"); })) {
        std::fprintf(stderr, "the transfer did not get going:\n%s\n", session.SimOutput().c_str());
        return 1;
    }
    session.WaitFor([] { return false; }, 300);
    if (!session.Window().grab().save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
