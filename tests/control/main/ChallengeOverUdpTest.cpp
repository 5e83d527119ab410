#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "common/qt/QtUiThread.h"
#include "common/serial/CSerialLink.h"
#include "control/main/CMainDlg.h"
#include "control/network/IpAddressEdit.h"
#include "control/network/Ipv4Address.h"
#include "control/network/NetConnectPageWidget.h"
#include "tests/control/main/FakeMainView.h"
#include "tests/control/main/RecordingPages.h"
#include "tests/control/network/NetworkFakes.h"
#include "tests/support/FakeMessageBoxes.h"
#include "tests/support/FakePortChoiceView.h"
#include "tests/support/PrivateLoopback.h"

namespace {

constexpr std::uint32_t kLoopback = ipv4::FromOctets({127, 0, 0, 1});
constexpr const char* kChallenge = "@ 60 01 11 22 33 44 55 #";

// The main dialog's receive path over a real UDP socket, connected to a device on a loopback
// address of this test's own: a burst of challenges waits in the socket while the first one is
// handled, as when a device sends them faster than the window reads.
TEST(ChallengeOverUdp, ABurstGivesOneBox_AndTheLinkIsReadWhileItIsOpen) {
    QtUiThread ui;
    CSerialLink serial{ui};
    FakeMessageBoxes boxes;
    FakeMainView view;
    FakePortChoiceView portView;
    CMainDlg dlg{serial, ui, boxes, view, portView};
    RecordingPages pages;
    auto host = std::make_unique<FakeLocalHost>();
    host->interfaces = {kLoopback};
    NetConnectPageWidget net{
        dlg.Context(), dlg,
        NetConnectSystem{std::move(host), std::make_unique<RecordingUrlOpener>()}};
    dlg.AttachPages({pages.routing, pages.edid, pages.ipConfig, net.Page(), pages.system});
    net.Page().InitPage();

    const std::uint32_t address = PrivateLoopbackAddress();
    CUdpSocket device;
    ASSERT_EQ(device.Open(address, 0), 0);
    net.findChild<QLineEdit*>(QStringLiteral("1083"))->setText(QStringLiteral("0"));
    net.findChild<QPushButton*>(QStringLiteral("1001"))->click();
    ASSERT_TRUE(net.Socket().IsOpen());
    net.findChild<IpAddressEdit*>(QStringLiteral("1084"))->SetAddress(address);
    net.findChild<QPushButton*>(QStringLiteral("1089"))->click();
    ASSERT_EQ(dlg.Links().networkOn, 1);
    const auto send = [&](const char* text) {
        ASSERT_TRUE(device.SendTo(text, kLoopback, net.Socket().LocalPort()));
    };

    int boxesRun = 0;
    boxes.whileShown = [&] {
        if (boxesRun++ > 0) {
            return;  // only the first box waits for the device
        }
        for (int i = 0; i < 5; ++i) {
            send(kChallenge);
        }
        send("@ 20 4c 6f 62 62 79 00 #");
        EXPECT_TRUE(QTest::qWaitFor([&] { return view.nameText == "Lobby"; }, 5000))
            << "the link is read while the box is open";
    };
    for (int i = 0; i < 20; ++i) {
        send(kChallenge);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.shown.empty(); }, 5000));
    // Once a reply sent after the box closed is handled, everything before it is too, and a box
    // of its own would have been posted.
    send("@ 20 48 61 6c 6c 00 #");
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.nameText == "Hall"; }, 5000));
    QCoreApplication::processEvents();
    EXPECT_EQ(boxes.shown, std::vector<std::string>{"Device is disconnected!"});

    // A challenge after the box has closed shows it again.
    send(kChallenge);
    EXPECT_TRUE(QTest::qWaitFor([&] { return boxes.shown.size() == 2; }, 5000));
}

}  // namespace
