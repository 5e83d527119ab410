// Lumarix's main window against a running switcher-sim on a pseudo-terminal: a press on the
// routing page reaches the device, and the device's acknowledgement reaches the page.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "control/main/MainWindow.h"
#include "tests/support/SimProcess.h"

namespace {

constexpr int kCom = 7;
constexpr int kWaitMs = 20000;  // generous: CI machines are loaded

class RouteThroughSimulatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(config.isValid());
        // The port map reads the registered COM numbers from here; so does the simulator.
        setenv("XDG_CONFIG_HOME", config.path().toLocal8Bit().constData(), 1);
        sim.emplace(std::vector<std::string>{"--com", std::to_string(kCom), "--stdin"});
        ASSERT_TRUE(sim->WaitFor("ready")) << sim->Output();
    }

    QTemporaryDir config;
    std::optional<SimProcess> sim;
};

TEST_F(RouteThroughSimulatorTest, Input3ToOutput6_ChangesTheDeviceAndTheRouteLabel) {
    MainWindow window;
    window.show();
    auto* ports = window.findChild<QComboBox*>(QStringLiteral("1000"));
    ASSERT_NE(ports, nullptr);
    const int com = ports->findText(QStringLiteral("COM%1").arg(kCom));
    ASSERT_GE(com, 0) << "the registered port is listed";
    ports->setCurrentIndex(com);
    // Identifiers repeat across pages: take the Connect button beside the port list.
    auto* connect = ports->parentWidget()->findChild<QPushButton*>(QStringLiteral("1001"));
    ASSERT_NE(connect, nullptr);

    // The routing page is the first tab.
    QWidget* routing = window.findChild<QTabWidget*>(QStringLiteral("1002"))->widget(0);
    auto* input3 = routing->findChild<QPushButton*>(QStringLiteral("1063"));
    auto* label = routing->findChild<QLabel*>(QStringLiteral("1065"));
    auto* log = routing->findChild<QPlainTextEdit*>(QStringLiteral("1042"));
    ASSERT_TRUE(input3 != nullptr && label != nullptr && log != nullptr);

    QTest::mouseClick(connect, Qt::LeftButton);
    // The full-state reply shows the simulator's start routing, output n from input n.
    ASSERT_TRUE(QTest::qWaitFor([&] { return label->text() == QStringLiteral("6"); }, kWaitMs))
        << log->toPlainText().toStdString();

    QTest::mouseClick(input3, Qt::LeftButton);
    EXPECT_EQ(label->text(), QStringLiteral("3"));
    EXPECT_TRUE(log->toPlainText().contains(QStringLiteral("Set Input 3 to Output 6!\n")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return input3->isEnabled(); }, kWaitMs))
        << "the device's acknowledgement ends the wait";
    EXPECT_EQ(label->text(), QStringLiteral("3"));
    EXPECT_FALSE(log->toPlainText().contains(QStringLiteral("Set Fail! Waiting time out!")));

    sim->Command("state");
    EXPECT_TRUE(sim->WaitFor("out6<-in3")) << sim->Output();
}

}  // namespace
