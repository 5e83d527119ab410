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

TEST(LinkStatusAgainstSim, Lumarix_AnswersThenTheSimDies_PortClosedAndConnectAgain) {
    PortFixture ports;
    SimProcess sim({"--com", "5", "--stdin", "--quiet"});
    ASSERT_TRUE(sim.WaitFor("ready")) << sim.Output();
    const QString where = QStringLiteral("COM5 (") +
                          QString::fromStdString(portmap::Snapshot::Read().Resolve(5).devicePath) +
                          QStringLiteral("): ");

    MainWindow window;
    window.show();
    EXPECT_EQ(StatusOf(window), QStringLiteral("Serial port not connected"));
    auto* connect = window.findChild<QPushButton*>(QStringLiteral("1001"));
    connect->click();
    EXPECT_TRUE(ProcessUntil([&] {
        return StatusOf(window).startsWith(where + QStringLiteral("answering, last reply"));
    })) << StatusOf(window).toStdString();

    // The line says so while the driver's box is open, not only once it was closed.
    QString statusWhileBoxOpen;
    QtMessageBoxes::SetExecHookForTests([&](QDialog&) {
        statusWhileBoxOpen = StatusOf(window);
        return int{QMessageBox::Ok};
    });
    sim.Terminate(SIGKILL);
    EXPECT_TRUE(ProcessUntil([&] { return connect->text() == QStringLiteral("Connect"); }));
    EXPECT_EQ(statusWhileBoxOpen, where + QStringLiteral("connection lost"));
    EXPECT_EQ(StatusOf(window), where + QStringLiteral("connection lost"));
    EXPECT_EQ(window.Dialog().Links().serialOpen, 0);
    EXPECT_TRUE(window.findChild<QComboBox*>(QStringLiteral("1000"))->isEnabled());
}

TEST(LinkStatusAgainstSim, Bootfeed_SilentDevice_SaysNoAnswerSinceConnect) {
    PortFixture ports;
    SimProcess sim({"--com", "6", "--loader", "--fault", "silent", "--stdin", "--quiet"});
    ASSERT_TRUE(sim.WaitFor("ready")) << sim.Output();

    LoaderWindow window;
    window.show();
    window.findChild<QPushButton*>(QStringLiteral("1008"))->click();
    EXPECT_TRUE(StatusOf(window).endsWith(QStringLiteral("waiting for the device")))
        << StatusOf(window).toStdString();
    EXPECT_TRUE(ProcessUntil([&] {
        return StatusOf(window).endsWith(QStringLiteral("no answer since connect"));
    })) << StatusOf(window).toStdString();
    EXPECT_TRUE(StatusOf(window).startsWith(QStringLiteral("COM6 (")));
}

}  // namespace
