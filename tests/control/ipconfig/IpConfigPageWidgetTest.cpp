/*
 * Drives the network settings page through its real controls and checks what reaches the sender,
 * the device record and the message boxes. Each test fills device.netRecord and calls ShowIpConfig
 * to copy it into the controls, and a click on 1002 turns the controls back into a "@T40" frame.
 * The record has 19 bytes: 0-5 are the MAC, 6-9 the host address, 10-13 the mask, 14-17 the
 * gateway and 18 the DHCP flag.
 */
#include "control/ipconfig/IpConfigPageWidget.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "control/network/IpAddressEdit.h"
#include "control/network/Ipv4Address.h"
#include "tests/control/network/NetworkFakes.h"
#include "tests/support/PageFixture.h"
#include "tests/support/ScreenReader.h"

namespace {

using ::testing::ElementsAre;

class IpConfigPageWidgetTest : public ::testing::Test, protected PageEnvironment {
protected:
    IpConfigPageWidgetTest() { links.serialOpen = 1; }

    template <class W = QWidget>
    W* Find(int id) const {
        // Controls carry their number as object name. findChild gives null when the name or the
        // type W does not match, so W must be a class the control really has.
        return widget.findChild<W*>(QString::number(id));
    }
    // Takes check boxes as well as push buttons; click() does nothing on a disabled one.
    void Click(int id) { Find<QAbstractButton>(id)->click(); }

    IpConfigPageWidget widget{context};
};

TEST_F(IpConfigPageWidgetTest, ShownRecord_TickedDhcpAndSave_SendTheControlsValues) {
    widget.show();
    device.netRecord = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0xc0, 0xa8, 0x01, 0x0a,
                        0xff, 0xff, 0xff, 0x00, 0xc0, 0xa8, 0x01, 0x01, 0x00};
    widget.Page().ShowIpConfig();
    EXPECT_EQ(Find<QLineEdit>(1077)->text(), QStringLiteral("00 : 11 : 22 : 33 : 44 : 55"));
    EXPECT_FALSE(Find(1077)->isEnabled());
    EXPECT_EQ(Find<IpAddressEdit>(1075)->accessibleName(), QStringLiteral("255.255.255.0"));
    EXPECT_FALSE(Find<QCheckBox>(1072)->isChecked());
    EXPECT_TRUE(Find(1074)->isEnabled());

    // The gateway's last byte goes from 0x01 to 0xfe (254) and the tick turns the flag from 00 to
    // 01. The frame below differs from the record in just these two bytes, so both were read from
    // the controls.
    Find<IpAddressEdit>(1076)->SetAddress(ipv4::FromOctets({192, 168, 1, 254}));
    Click(1072);
    EXPECT_FALSE(Find(1074)->isEnabled());
    EXPECT_FALSE(Find(1076)->isEnabled());
    Click(1002);
    Click(1001);
    EXPECT_THAT(
        sender.sent,
        ElementsAre("@T40 00 11 22 33 44 55 c0 a8 01 0a ff ff ff 00 c0 a8 01 fe 01#", "@ R 40 #"));
    EXPECT_EQ(Find<QPushButton>(1002)->text(), QStringLiteral("Save IP Config"));
    EXPECT_EQ(Find<QCheckBox>(1072)->text(), QStringLiteral("DHCP"));
}

TEST_F(IpConfigPageWidgetTest, DhcpTickedByAScreenReader_IsSavedAsAClickIs) {
    widget.show();
    device.netRecord = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0xc0, 0xa8, 0x01, 0x0a,
                        0xff, 0xff, 0xff, 0x00, 0xc0, 0xa8, 0x01, 0x01, 0x00};
    widget.Page().ShowIpConfig();
    ToggleLikeAScreenReader(*Find<QCheckBox>(1072));
    EXPECT_FALSE(Find(1074)->isEnabled());
    Click(1002);
    // The device's own word then unticks it without counting as a choice.
    device.netRecord[18] = 0;
    widget.Page().ShowIpConfig();
    EXPECT_FALSE(Find<QCheckBox>(1072)->isChecked());
    EXPECT_TRUE(Find(1074)->isEnabled());
    // The box is unticked again here, so this toggle ticks it and the second frame ends in 01 like
    // the first.
    ToggleLikeAScreenReader(*Find<QCheckBox>(1072));
    Click(1002);
    EXPECT_THAT(sender.sent,
                ElementsAre("@T40 00 11 22 33 44 55 c0 a8 01 0a ff ff ff 00 c0 a8 01 01 01#",
                            "@T40 00 11 22 33 44 55 c0 a8 01 0a ff ff ff 00 c0 a8 01 01 01#"));
}

// What the operator types: select-all and "9" leaves "9 . . .", which reads as 9.0.0.0.
TEST_F(IpConfigPageWidgetTest, TypedIncompleteAddress_IsRefusedBeforeAnythingIsSent) {
    widget.show();
    widget.activateWindow();
    // Without an active window there is no focus widget, and the "9" below would have no receiver.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&widget));
    device.netRecord = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0xc0, 0xa8, 0x01, 0x0a,
                        0xff, 0xff, 0xff, 0x00, 0xc0, 0xa8, 0x01, 0x01, 0x00};
    widget.Page().ShowIpConfig();
    QWidget* first = Find<IpAddressEdit>(1074)->findChild<QLineEdit*>(QStringLiteral("octet1"));
    first->setFocus();
    QTest::keyClick(first, Qt::Key_A, Qt::ControlModifier);
    // Goes to whatever holds the focus after select-all, as a real key press does, which need not
    // be the first octet field.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_9);
    ASSERT_EQ(Find<IpAddressEdit>(1074)->Address(), ipv4::FromOctets({9, 0, 0, 0}));

    QTest::mouseClick(Find<QPushButton>(1002), Qt::LeftButton);
    EXPECT_THAT(boxes.shown, ElementsAre(::testing::StartsWith(
                                 "Nothing was saved: the Host IP Address has empty fields.")));
    EXPECT_TRUE(sender.sent.empty());
    // A refused save leaves the record as it was, too.
    EXPECT_EQ(device.netRecord[6], 0xc0);

    // Blank controls before any reply are no address either.
    IpConfigPageWidget fresh{context};
    fresh.findChild<QAbstractButton*>(QStringLiteral("1002"))->click();
    // The recorder is shared through context, so the count includes the first page's box.
    EXPECT_EQ(boxes.shown.size(), 2u);
    EXPECT_TRUE(sender.sent.empty());
}

}  // namespace
