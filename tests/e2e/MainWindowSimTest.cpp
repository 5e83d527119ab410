#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "control/main/MainWindow.h"
#include "tests/support/PortFixture.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TempDir.h"

#include <fstream>
#include <iterator>

namespace {

TEST(MainWindowAgainstSim, ConnectingTheSimulatedDevice_ShowsItsNameFromTheFullStateReply) {
    PortFixture ports;
    SimProcess sim({"--com", "5", "--name", "Lobby", "--stdin", "--quiet"});
    ASSERT_TRUE(sim.WaitFor("ready")) << sim.Output();

    TempDir dir;
    const std::string traffic = dir.Path("traffic.log");
    MainWindow window;
    window.StartTrafficLog(traffic);  // as --traffic-log does
    window.show();
    auto* list = window.findChild<QComboBox*>(QStringLiteral("1000"));
    ASSERT_EQ(list->count(), 1);
    ASSERT_EQ(list->itemText(0), QStringLiteral("COM5"));
    window.findChild<QPushButton*>(QStringLiteral("1001"))->click();
    EXPECT_TRUE(ports.boxes.empty());

    auto* name = window.findChild<QLineEdit*>(QStringLiteral("1081"));
    EXPECT_TRUE(ProcessUntil([&] { return name->text() == QStringLiteral("Lobby"); }))
        << name->text().toStdString();
    auto* log = window.findChild<QPlainTextEdit*>(QStringLiteral("1042"));
    EXPECT_TRUE(ProcessUntil([&] {
        return log->toPlainText().contains(QStringLiteral("Load All config data success!"));
    })) << log->toPlainText().toStdString();

    // Both directions are in the traffic log, as they went.
    std::ifstream in(traffic);
    const std::string logged((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    EXPECT_NE(logged.find("-> @ R 0e #"), std::string::npos) << logged;
    EXPECT_NE(logged.find("<- @ 0e "), std::string::npos) << logged;
}

}  // namespace
