/*
 * Runs the two real windows against a simulated device on a COM port and checks the connection
 * status line through connect, answers, silence and loss. Two tests share one helper that
 * connects, waits for a reply, kills the sim and reads the line; the third uses a sim that never
 * replies. The sim has to be ready before its window is built, because no test picks a port: the
 * connect click takes whichever one the list already shows.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include "control/main/MainWindow.h"
#include "loader/main/LoaderWindow.h"
#include "tests/support/PortFixture.h"
#include "tests/support/SimProcess.h"

namespace {

QString StatusOf(QWidget& window) {
    return window.findChild<QLabel*>(QStringLiteral("linkStatus"))->text();
}

// Connects `window` (its connect button `connectId`) to the sim on COM `com`, waits for the
// device's answers, kills the sim and checks the status line while the driver's box is open
// and after it: the line says so at once, not only once the box was closed.
void AnswersThenTheSimDies(QWidget& window, const char* connectId, SimProcess& sim, unsigned com) {
    // Built while the sim still runs, so the later checks compare the whole line, device path
    // included.
    const QString where =
        QStringLiteral("COM%1 (").arg(com) +
        QString::fromStdString(portmap::Snapshot::Read().Resolve(com).devicePath) +
        QStringLiteral("): ");
    window.show();
    auto* connect = window.findChild<QPushButton*>(QString::fromLatin1(connectId));
    connect->click();
    EXPECT_TRUE(ProcessUntil([&] {
        return StatusOf(window).startsWith(where + QStringLiteral("answering, last reply"));
    })) << StatusOf(window).toStdString();

    QString statusWhileBoxOpen;
    // The hook runs in place of the box, so what it reads is the line as it stands with the box
    // open. It captures a local by reference and must be cleared before this function returns.
    QtMessageBoxes::SetExecHookForTests([&](QDialog&) {
        statusWhileBoxOpen = StatusOf(window);
        return int{QMessageBox::Ok};
    });
    sim.Terminate(SIGKILL);
    EXPECT_TRUE(ProcessUntil([&] { return connect->text() == QStringLiteral("Connect"); }));
    QtMessageBoxes::SetExecHookForTests({});
    // Had no box opened, the string would still be empty and this would fail.
    EXPECT_EQ(statusWhileBoxOpen, where + QStringLiteral("connection lost"));
    EXPECT_EQ(StatusOf(window), where + QStringLiteral("connection lost"));
}

TEST(LinkStatusAgainstSim, Lumarix_AnswersThenTheSimDies_PortClosedAndConnectAgain) {
    PortFixture ports;
    SimProcess sim({"--com", "5", "--stdin", "--quiet"});
    ASSERT_TRUE(sim.WaitFor("ready")) << sim.Output();
    MainWindow window;
    EXPECT_EQ(StatusOf(window), QStringLiteral("Serial port not connected"));
    AnswersThenTheSimDies(window, "1001", sim, 5);
    EXPECT_EQ(window.Dialog().Links().serialOpen, 0);
    EXPECT_TRUE(window.findChild<QComboBox*>(QStringLiteral("1000"))->isEnabled());
}

TEST(LinkStatusAgainstSim, Bootfeed_AnswersThenTheSimDies_SaysLostWhileTheBoxIsOpen) {
    PortFixture ports;
    SimProcess sim({"--com", "7", "--loader", "--stdin", "--quiet"});
    ASSERT_TRUE(sim.WaitFor("ready")) << sim.Output();
    LoaderWindow window;
    AnswersThenTheSimDies(window, "1008", sim, 7);
}

TEST(LinkStatusAgainstSim, Bootfeed_SilentDevice_SaysNoAnswerSinceConnect) {
    PortFixture ports;
    SimProcess sim({"--com", "6", "--loader", "--fault", "silent", "--stdin", "--quiet"});
    ASSERT_TRUE(sim.WaitFor("ready")) << sim.Output();

    LoaderWindow window;
    window.show();
    window.findChild<QPushButton*>(QStringLiteral("1008"))->click();
    // No events are processed after the click, so the click itself must set this text.
    EXPECT_TRUE(StatusOf(window).endsWith(QStringLiteral("waiting for the device")))
        << StatusOf(window).toStdString();
    EXPECT_TRUE(ProcessUntil([&] {
        return StatusOf(window).endsWith(QStringLiteral("no answer since connect"));
    })) << StatusOf(window).toStdString();
    EXPECT_TRUE(StatusOf(window).startsWith(QStringLiteral("COM6 (")));
}

}  // namespace
