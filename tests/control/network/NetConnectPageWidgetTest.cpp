/*
 * Runs the real Qt page widget with its real UDP socket on loopback, while the host look-up and
 * the browser stay fakes. Clicks and typed text go in through the child widgets, and the tests
 * check that they reach the page and that its state comes back to the screen. The second half
 * tests the four-field address control by itself: typing, select-all and paste. Those tests need
 * an active window, since keys are sent to whichever widget has the focus.
 */
#include "control/network/NetConnectPageWidget.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <optional>

#include "control/network/IpAddressEdit.h"
#include "control/network/Ipv4Address.h"
#include "tests/control/network/NetworkFakes.h"
#include "tests/support/PageFixture.h"
#include "tests/support/PrivateLoopback.h"
#include "tests/support/ProcessUntil.h"

namespace {

using ::testing::ElementsAre;

// Two addresses of the loopback network, so that binding to one instead of the other can be told
// apart on a single machine.
constexpr std::uint32_t kLoopback = ipv4::FromOctets({127, 0, 0, 1});
constexpr std::uint32_t kSecondLoopback = ipv4::FromOctets({127, 0, 0, 2});

// Keys go where the focus is, as an operator's typing does.
void Type(const QString& keys) {
    // The focus is looked up anew for each key, because a key may move it to the next field.
    for (const QChar key : keys) {
        QTest::keyClick(QApplication::focusWidget(), key.toLatin1());
    }
}

// The sink is declared before the widget and so outlives it; the widget is given the sink when it
// is built.
class NetConnectPageWidgetTest : public ::testing::Test, protected PageEnvironment {
protected:
    NetConnectPageWidgetTest() {
        auto hostFake = std::make_unique<FakeLocalHost>();
        hostFake->name = "bench-pc";  // resolves to nothing: loopback is all there is
        hostFake->interfaces = {kLoopback, kSecondLoopback};
        auto opener = std::make_unique<RecordingUrlOpener>();
        // The widget takes ownership of the opener below, so the plain pointer is fetched before
        // the move and is valid only while the widget lives.
        browser = opener.get();
        widget = std::make_unique<NetConnectPageWidget>(
            context, sink, NetConnectSystem{std::move(hostFake), std::move(opener)});
        widget->Page().InitPage();
        widget->show();
    }

    template <class W = QWidget>
    W* Find(int id) const {
        // The child widgets carry their control number as object name. The result is null when no
        // child has that name and type.
        return widget->findChild<W*>(QString::number(id));
    }
    void Click(int id) { QTest::mouseClick(Find<QPushButton>(id), Qt::LeftButton); }

    RecordingTextSink sink;
    RecordingUrlOpener* browser = nullptr;
    std::unique_ptr<NetConnectPageWidget> widget;
};

TEST_F(NetConnectPageWidgetTest, StartsWithTheLocalGroupOnly) {
    EXPECT_EQ(widget->objectName(), QStringLiteral("133"));
    EXPECT_EQ(Find<QLineEdit>(1083)->text(), QStringLiteral("5001"));
    EXPECT_EQ(Find(1083)->accessibleName(), QStringLiteral("5001"));
    EXPECT_EQ(Find<IpAddressEdit>(1082)->Address(), kLoopback);
    // The text edit returns its line breaks as a plain \n, where the page's own text has \r\n.
    EXPECT_EQ(Find<QPlainTextEdit>(1088)->toPlainText(), QStringLiteral("bench-pc 127.0.0.1 \n"));
    EXPECT_EQ(Find<QPushButton>(1001)->text(), QStringLiteral("Connect"));
    EXPECT_FALSE(Find<QGroupBox>(1090)->isVisible());
    EXPECT_FALSE(Find(1110)->isEnabled());
    EXPECT_EQ(Find(1110)->toolTip(), QStringLiteral("Go to Internet Explorer"));
    EXPECT_EQ(Find<QPushButton>(1039)->text(), QStringLiteral("Search Device"));
}

// Covers one whole session by mouse: open the socket, be refused without an address, connect,
// receive a datagram, open the browser and close the socket, which ends the device link too.
TEST_F(NetConnectPageWidgetTest, ConnectsToADeviceOnLoopback_AndPassesItsAnswersOn) {
    // A device address of this test's own: a switcher on 127.0.0.1:5000 (the demonstration's)
    // would answer the page's full-state read.
    const std::uint32_t device = PrivateLoopbackAddress();
    CUdpSocket deviceSocket;
    // Port 0 lets the system choose a free port, so the test does not depend on a fixed one.
    ASSERT_EQ(deviceSocket.Open(device, 0), 0);
    std::vector<std::string> requests;
    std::uint16_t pcPort = 0;
    deviceSocket.SetReceiveHandler([&](std::string_view data, std::uint32_t, std::uint16_t port) {
        requests.emplace_back(data);
        pcPort = port;
    });

    // The page's own port is left to the system as well; LocalPort() below tells the device where
    // to send.
    Find<QLineEdit>(1083)->setText(QStringLiteral("0"));
    Click(1001);
    ASSERT_TRUE(widget->Socket().IsOpen());
    EXPECT_EQ(Find<QPushButton>(1001)->text(), QStringLiteral("Disconnect"));
    EXPECT_EQ(Find<QPushButton>(1001)->accessibleName(), QStringLiteral("Disconnect socket"));
    EXPECT_TRUE(Find<QGroupBox>(1090)->isVisible());
    EXPECT_FALSE(Find(1085)->isVisible());
    EXPECT_FALSE(Find(1082)->isEnabled());

    Click(1089);  // blank device address
    EXPECT_THAT(boxes.shown, ElementsAre("Host IP is Null !"));

    // The device listens on another port than 5000 here, so the page's own frames reach it
    // only through the address; its answers come back from wherever it sends them.
    Find<IpAddressEdit>(1084)->SetAddress(device);
    Click(1089);
    EXPECT_EQ(links.networkOn, 1);
    EXPECT_TRUE(Find(1110)->isEnabled());
    EXPECT_FALSE(Find(1039)->isEnabled());
    // This comes from a port other than 5000 and is still accepted, because only the sender's
    // address has to match.
    deviceSocket.SendTo("@ 52 00 01 #", kLoopback, widget->Socket().LocalPort());
    // Waits with the event loop running, without which the socket would not deliver the datagram.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sink.texts.empty(); }, 10000));
    EXPECT_THAT(sink.texts, ElementsAre("@ 52 00 01 #"));

    Click(1110);
    EXPECT_THAT(browser->urls, ElementsAre("http://" + PrivateLoopback()));

    Click(1001);
    EXPECT_EQ(links.networkOn, 0);
    EXPECT_FALSE(widget->Socket().IsOpen());
    EXPECT_FALSE(Find<QGroupBox>(1090)->isVisible());
}

// The address is typed key by key, so it passes through the real control before the page checks it
// against the interfaces.
TEST_F(NetConnectPageWidgetTest, TypedLocalAddressThatAnInterfaceCarries_IsTheOneBound) {
    widget->activateWindow();
    // Without an active window there may be no focus widget for Type to send its keys to.
    ASSERT_TRUE(QTest::qWaitForWindowActive(widget.get()));
    auto* first = Find<IpAddressEdit>(1082)->findChild<QLineEdit*>(QStringLiteral("octet1"));
    QTest::mouseClick(first, Qt::LeftButton);
    QTest::keyClick(first, Qt::Key_A, Qt::ControlModifier);
    Type(QStringLiteral("127.0.0.2"));
    Find<QLineEdit>(1083)->setText(QStringLiteral("0"));
    Click(1001);
    ASSERT_TRUE(widget->Socket().IsOpen());
    EXPECT_EQ(Find<IpAddressEdit>(1082)->Address(), kSecondLoopback);
    EXPECT_EQ(Find<QPlainTextEdit>(1088)->toPlainText(), QStringLiteral("bench-pc 127.0.0.2 \n"));

    // The socket listens there: a datagram to that address and port arrives.
    Find<IpAddressEdit>(1084)->SetAddress(kLoopback);
    // Only datagrams from the connected device reach the sink, so the page connects to the address
    // that the sending socket below is bound to.
    Click(1089);
    CUdpSocket device;
    ASSERT_EQ(device.Open(kLoopback, 0), 0);
    device.SendTo("@ 52 00 01 #", kSecondLoopback, widget->Socket().LocalPort());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !sink.texts.empty(); }, 10000));
}

// The greeting check compares the whole text, so the widget must hand the list over without adding
// a line break of its own.
TEST_F(NetConnectPageWidgetTest, OperatorsListText_ReachesTheGreetingCheckAsTyped) {
    Find<QPlainTextEdit>(1088)->setPlainText(QStringLiteral("Orla Fennimore 2024"));
    widget->Page().ClearDeviceList();
    EXPECT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(Find<QPlainTextEdit>(1088)->toPlainText(), QString());
    EXPECT_EQ(Find<QComboBox>(1000)->count(), 0);
}

TEST(IpAddressEdit, TypingMovesAcrossFields_BlankFieldsReadAsZero) {
    IpAddressEdit edit(QStringLiteral("Device IP address"));
    edit.show();
    edit.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&edit));
    EXPECT_TRUE(edit.IsBlank());
    EXPECT_EQ(edit.Address(), 0u);
    auto* first = edit.findChild<QLineEdit*>(QStringLiteral("octet1"));
    first->setFocus();
    // After 192 the next digit already lands in the second field; the shorter octets 168 needs no
    // dot before it, while the single 1 needs one to move on.
    Type(QStringLiteral("192168.1.3"));  // the third digit moves on by itself
    EXPECT_EQ(ipv4::ToDotted(edit.Address()), "192.168.1.3");
    EXPECT_EQ(edit.accessibleName(), QStringLiteral("192.168.1.3"));

    edit.Clear();
    first->setFocus();
    // 3 and 0 are taken, the second 0 would make 300 and is refused, the first dot moves on, the
    // second is ignored in the empty field, and 7 becomes the second octet.
    Type(QStringLiteral("300..7"));  // no octet above 255; a dot in an empty field stays put
    EXPECT_EQ(ipv4::ToDotted(edit.Address()), "30.7.0.0");
    // The first Backspace deletes the 7; the second, in a field that is now empty, goes back to
    // the field before it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
    EXPECT_EQ(QApplication::focusWidget(), first);
}

// An address typed after select-all is the address typed, whatever the control held and
// whichever field had the focus; a dot right after the third digit's own move stays put.
TEST(IpAddressEdit, SelectAllThenTypingAnAddress_GivesThatAddress) {
    IpAddressEdit edit(QStringLiteral("Host IP address"));
    edit.show();
    edit.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&edit));
    const std::optional<std::uint32_t> before[] = {std::nullopt, 0u,
                                                   ipv4::FromOctets({10, 20, 30, 40})};
    for (const auto& held : before) {
        for (const char* focus : {"octet1", "octet3"}) {
            if (held) {
                edit.SetAddress(*held);
            } else {
                edit.Clear();
            }
            edit.findChild<QLineEdit*>(QString::fromLatin1(focus))->setFocus();
            // Even from the third field, select-all must cover the whole address and make the
            // typing begin at the first octet.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
            Type(QStringLiteral("192.168.1.50"));
            EXPECT_EQ(ipv4::ToDotted(edit.Address()), "192.168.1.50")
                << (held ? ipv4::ToDotted(*held) : "blank") << ", " << focus;
        }
    }
    // Without select-all too: each field's old text is selected as the typing reaches it.
    edit.SetAddress(0);
    edit.findChild<QLineEdit*>(QStringLiteral("octet1"))->setFocus();
    // This selects the text of the first field alone, unlike the key combination above, which
    // works on all four.
    static_cast<QLineEdit*>(QApplication::focusWidget())->selectAll();
    Type(QStringLiteral("192.168.1.50"));
    EXPECT_EQ(ipv4::ToDotted(edit.Address()), "192.168.1.50");
}

TEST(IpAddressEdit, WholeAddressPastedIntoAField_FillsAllFour) {
    IpAddressEdit edit(QStringLiteral("Host IP address"));
    edit.show();
    edit.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&edit));
    // The target field does not matter: a complete address replaces all four octets, even when
    // pasted into the last one.
    for (const char* focus : {"octet1", "octet2", "octet4"}) {
        edit.SetAddress(ipv4::FromOctets({10, 20, 30, 40}));
        // The surrounding blank and line break, as copied text often has them, must not spoil the
        // paste.
        QApplication::clipboard()->setText(QStringLiteral(" 192.168.1.50\n"));
        auto* field = edit.findChild<QLineEdit*>(QString::fromLatin1(focus));
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        EXPECT_TRUE(
            ProcessUntil([&] { return ipv4::ToDotted(edit.Address()) == "192.168.1.50"; }, 2000))
            << focus << ": " << ipv4::ToDotted(edit.Address());
    }
    // After select-all the paste replaces the whole address; text that is no address changes
    // nothing.
    edit.findChild<QLineEdit*>(QStringLiteral("octet3"))->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    QApplication::clipboard()->setText(QStringLiteral("10.0.0.7"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(ProcessUntil([&] { return ipv4::ToDotted(edit.Address()) == "10.0.0.7"; }, 2000));
    QApplication::clipboard()->setText(QStringLiteral("switcher.local"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier);
    // Gives a late change the chance to happen before the old address is checked.
    QApplication::processEvents();
    EXPECT_EQ(ipv4::ToDotted(edit.Address()), "10.0.0.7");
}

}  // namespace
