#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "control/main/MainWindow.h"
#include "tests/support/PortFixture.h"
#include "tests/support/SimProcess.h"

namespace {

TEST(MainWindowAgainstSim, ConnectingTheSimulatedDevice_ShowsItsNameFromTheFullStateReply) {
    PortFixture ports;
    SimProcess sim({"--com", "5", "--name", "Lobby", "--stdin", "--quiet"});
    ASSERT_TRUE(sim.WaitFor("ready")) << sim.Output();

    MainWindow window;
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
}

}  // namespace
