#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <QLabel>
#include <algorithm>
#include <fstream>
#include <iterator>

#include "control/main/MainWindow.h"
#include "control/network/IpAddressEdit.h"
#include "control/network/Ipv4Address.h"
#include "tests/support/PortFixture.h"
#include "tests/support/PrivateLoopback.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/TrafficFrames.h"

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

// Over UDP the traffic log holds the page's own frames too (the change-stamp polls and the
// re-read after a change), and the main status line says that frames go by UDP.
TEST(MainWindowAgainstSim, OverUdp_PollsAndReReadsAreLogged_AndTheStatusLineSaysUdp) {
    PortFixture ports;
    SimProcess sim({"--udp", PrivateLoopback(), "--stdin", "--quiet"});
    ASSERT_TRUE(sim.WaitFor("ready")) << sim.Output();

    TempDir dir;
    const std::string traffic = dir.Path("traffic.log");
    MainWindow window;
    window.StartTrafficLog(traffic);
    window.show();
    // The network page is built right after the window's first paint.
    ASSERT_TRUE(ProcessUntil([&] { return window.PagesBuilt(); }));
    auto* status =
        window.findChild<QLabel*>(QStringLiteral("linkStatus"), Qt::FindDirectChildrenOnly);
    ASSERT_NE(status, nullptr);
    auto* page = window.findChild<QWidget*>(QStringLiteral("133"));
    auto find = [page](int id) { return page->findChild<QWidget*>(QString::number(id)); };
    page->findChild<IpAddressEdit*>(QStringLiteral("1082"))
        ->SetAddress(ipv4::FromOctets({127, 0, 0, 1}));
    page->findChild<QLineEdit*>(QStringLiteral("1083"))->setText(QStringLiteral("0"));
    qobject_cast<QPushButton*>(find(1001))->click();  // the socket
    page->findChild<IpAddressEdit*>(QStringLiteral("1084"))->SetAddress(PrivateLoopbackAddress());
    qobject_cast<QPushButton*>(find(1089))->click();  // the device
    ASSERT_EQ(window.Dialog().Links().networkOn, 1) << ::testing::PrintToString(ports.boxes);

    const QString where =
        QStringLiteral("UDP (%1:5000): ").arg(QString::fromStdString(PrivateLoopback()));
    EXPECT_TRUE(ProcessUntil([&] {
        return status->text().startsWith(where + QStringLiteral("answering, last reply"));
    })) << status->text().toStdString();

    auto sent = [&](const std::string& frame) {
        const auto frames = SentFrames(traffic);
        return std::count(frames.begin(), frames.end(), frame);
    };
    // The connect's full-state read, then the poll and the re-read its first stamp asks for.
    ASSERT_TRUE(ProcessUntil([&] { return sent("@ R 0e #") == 2; }));
    EXPECT_GE(sent("@ R 52 #"), 1);
    sim.Command("route 2 3");  // a change on the front panel moves the change stamp
    EXPECT_TRUE(ProcessUntil([&] { return sent("@ R 0e #") == 3; }));
    EXPECT_GE(sent("@ R 40 #"), 1);  // what the full-state reply asks next, through SendFrame

    qobject_cast<QPushButton*>(find(1001))->click();  // the socket closes, and the link with it
    EXPECT_EQ(status->text(), QStringLiteral("Serial port not connected"));
    EXPECT_TRUE(ports.boxes.empty()) << ports.boxes.front();
}

}  // namespace
