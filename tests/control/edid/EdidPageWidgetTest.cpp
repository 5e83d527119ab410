/*
 * Runs the EDID page with its real Qt controls, from a click or key press to the frame that is
 * sent, and from a reply back to what the controls show. Controls are found by object name, which
 * is their number in decimal. An edit goes from the control through the page into the device
 * record, and Apply sends that record; a reply is imitated by writing the record and then calling
 * ShowInputSetting, and EndWait where a request is pending. Tests that depend on keyboard focus
 * activate the window first.
 */
#include "control/edid/EdidPageWidget.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <functional>
#include <string>
#include <vector>

#include "common/qt/DelayedToolTip.h"
#include "tests/support/PageFixture.h"
#include "tests/support/ScreenReader.h"

namespace {

// PageEnvironment is a base class so that the links, sender and context exist before the widget
// member is built on them and outlive it.
class EdidPageWidgetTest : public ::testing::Test, protected PageEnvironment {
protected:
    EdidPageWidgetTest() {
        links.serialOpen = 1;
        widget.Page().InitPage();
        widget.show();
    }

    // A missing control is reported with its id, and null is returned because the expectation does
    // not stop the test.
    template <class T>
    T* Find(int id) {
        auto* found = widget.findChild<T*>(QString::number(id));
        EXPECT_NE(found, nullptr) << id;
        return found;
    }

    EdidPageWidget widget{context};
};

TEST_F(EdidPageWidgetTest, OperatorEdits_ReachTheRecordAndApplySendsIt) {
    EXPECT_EQ(Find<QComboBox>(1003)->currentText(), QStringLiteral("4K2K@30Hz"));
    QTest::mouseClick(Find<QRadioButton>(1041), Qt::LeftButton);  // 7.1 CH
    QTest::mouseClick(Find<QCheckBox>(1060), Qt::LeftButton);     // 30Bit
    QTest::mouseClick(Find<QCheckBox>(1093), Qt::LeftButton);     // HDR
    // Qt emits activated for a choice made by the user, not for one set by code, so the signal is
    // raised by hand to stand for the operator's pick.
    emit Find<QComboBox>(1003)->activated(6);                     // "Copy From TV3"

    EXPECT_FALSE(Find<QCheckBox>(1044)->isVisible()) << "3D hides in a copy mode";
    EXPECT_TRUE(Find<QPushButton>(1004)->isVisible());
    QTest::mouseClick(Find<QPushButton>(1004), Qt::LeftButton);

    // 98 is 7.1 CH 0x08, 30Bit 0x10 and HDR 0x80 together; 06 appears twice because input 2 has
    // code 06 and the copy mode is 6.
    EXPECT_EQ(sender.sent, std::vector<std::string>{"@ T 06 06 98 #"});
    // The Apply buttons of inputs 1 to 8, three ids apart. All are disabled by one Apply, while
    // the Read button 1005 stays usable.
    for (int apply : {1001, 1004, 1007, 1010, 1013, 1016, 1019, 1022}) {
        EXPECT_FALSE(Find<QPushButton>(apply)->isEnabled()) << apply;
    }
    EXPECT_TRUE(Find<QPushButton>(1005)->isEnabled());
    EXPECT_EQ(Find<QLineEdit>(1069)->text(), QStringLiteral("Waiting..."));
}

TEST_F(EdidPageWidgetTest, ReadAndItsReply_RedrawTheInputsControls) {
    QPushButton* read = Find<QPushButton>(1008);
    EXPECT_EQ(read->accessibleName(), QStringLiteral("Read input 3"));
    QTest::mouseClick(read, Qt::LeftButton);
    EXPECT_EQ(sender.sent, std::vector<std::string>{"@ R 07 #"});
    EXPECT_FALSE(read->isEnabled());

    // 0x0a holds both the 2.0 and the 7.1 bit and 0x81 is HDR and 3D, together 0x8b.
    device.edid[2] = {2, 0x0a | 0x81};  // what the dispatcher does with "@ 07 02 8b #"
    widget.Page().ShowInputSetting(3);
    widget.Page().EndWait();
    widget.Page().SetStatusText("Load success!");

    EXPECT_EQ(Find<QComboBox>(1006)->currentText(), QStringLiteral("4K2K@60Hz (YC420)"));
    EXPECT_TRUE(Find<QRadioButton>(1049)->isChecked()) << "2.0 CH wins over 7.1 CH";
    EXPECT_FALSE(Find<QRadioButton>(1047)->isChecked());
    EXPECT_TRUE(Find<QCheckBox>(1050)->isChecked());   // 3D
    EXPECT_TRUE(Find<QCheckBox>(1094)->isChecked());   // HDR
    EXPECT_FALSE(Find<QCheckBox>(1063)->isChecked());  // 30Bit
    EXPECT_TRUE(read->isEnabled());
    QLineEdit* status = Find<QLineEdit>(1069);
    EXPECT_EQ(status->text(), QStringLiteral("Load success!"));
    // The status text is also the accessible name, so a screen reader gets the current message.
    EXPECT_EQ(status->accessibleName(), status->text());
    // Were checking 2.0 CH by code taken for an operator's pick, the 7.1 bit would be cleared and
    // 0x8b would become 0x83.
    EXPECT_EQ(device.edid[2].options, 0x8b) << "redrawing edits nothing";
}

TEST_F(EdidPageWidgetTest, ToolTips_OnlyOn3dAndDeepColourBoxesAfter200Ms) {
    struct Case {
        int id;
        const char* tip;
    };
    for (const Case c : {Case{1036, "Set 3D Video EDID"}, Case{1097, "Set 3D Video EDID"},
                         Case{1057, "Set Video Deep Color"}, Case{1109, "Set Video Deep Color"},
                         Case{1092, ""}, Case{1033, ""}}) {
        QWidget* control = Find<QWidget>(c.id);
        EXPECT_EQ(control->toolTip(), QString::fromUtf8(c.tip)) << c.id;
        auto* tip = control->findChild<DelayedToolTip*>();
        // A control without a tip must not own a DelayedToolTip child at all, so both the text and
        // the helper are checked.
        EXPECT_EQ(tip != nullptr, *c.tip != '\0') << c.id;
        if (tip != nullptr) {
            EXPECT_EQ(tip->DelayMs(), 200);
        }
    }
}

// Mouse, keyboard and a screen reader's toggle action change input 2's options alike: 7.1 CH,
// 30Bit and HDR reach the record that "Apply" sends.
TEST(EdidPageWidgetInputPaths, EveryWayOfTogglingReachesTheRecord) {
    const std::pair<const char*, std::function<void(QAbstractButton&)>> paths[] = {
        {"mouse", [](QAbstractButton& b) { QTest::mouseClick(&b, Qt::LeftButton); }},
        {"keyboard", [](QAbstractButton& b) { QTest::keyClick(&b, Qt::Key_Space); }},
        {"screen reader", [](QAbstractButton& b) { ToggleLikeAScreenReader(b); }},
    };
    for (const auto& [path, toggle] : paths) {
        // A new environment for each path: on a shared one the second round would untick the boxes
        // the first had ticked.
        PageEnvironment env;
        env.links.serialOpen = 1;
        EdidPageWidget widget{env.context};
        widget.Page().InitPage();
        widget.show();
        for (const int id : {1041, 1060, 1093}) {
            toggle(*widget.findChild<QAbstractButton*>(QString::number(id)));
        }
        QTest::mouseClick(widget.findChild<QPushButton*>(QStringLiteral("1004")), Qt::LeftButton);
        EXPECT_EQ(env.sender.sent, std::vector<std::string>{"@ T 06 00 98 #"}) << path;
    }
}

// While a Read or Apply waits, its focus waits on the status box: the next Space ticks no box
// and picks no radio button beside it, and the reply hands the focus back.
TEST_F(EdidPageWidgetTest, WhileReadOrApplyWaits_SpaceChangesNoOption) {
    // Focus is only given to a widget in the active window, so without this wait the focus checks
    // below would fail for no fault of the page.
    widget.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&widget));
    const struct {
        int button;
        const char* sent;
    } cases[] = {{1002, "@ R 05 #"}, {1001, "@ T 05 00 00 #"}};
    for (const auto& c : cases) {
        sender.sent.clear();
        QWidget* button = Find<QWidget>(c.button);
        button->setFocus();
        QTest::keyClick(button, Qt::Key_Space);
        // The second Space goes to whatever holds the focus now. If disabling the button had
        // passed the focus on to a neighbouring option, this key would change it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        EXPECT_EQ(sender.sent, std::vector<std::string>{c.sent}) << c.button;
        EXPECT_EQ(device.edid[0].options, 0) << c.button;
        EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("1069"));
        widget.Page().EndWait();
        // EndWait must return the focus to the button that was pressed, or keyboard users would
        // lose their place.
        EXPECT_EQ(QApplication::focusWidget(), button) << c.button;
    }
}

// The audio layout is what the operator picks last, also the one already shown: a record read
// as 0x0a (or 0x00 after 0x02) shows "2.0 CH", and clicking it leaves exactly that bit. Input 2:
// 7.1 CH 1041, 5.1 CH 1042, 2.0 CH 1043, Apply 1004.
TEST(EdidPageWidgetAudioChoice, ThePickedLayoutIsSent_AlsoWhenItWasShownAlready) {
    const auto click = [](QWidget& w, int id) {
        QTest::mouseClick(w.findChild<QWidget*>(QString::number(id)), Qt::LeftButton);
    };
    // The focus is set first because arrow keys in a radio group move on from the focused button.
    const auto key = [](QWidget& w, int id, Qt::Key k) {
        QWidget* radio = w.findChild<QWidget*>(QString::number(id));
        radio->setFocus();
        QTest::keyClick(radio, k);
    };
    // The layouts are 0x02 for 2.0, 0x04 for 5.1 and 0x08 for 7.1. Reading 0x02 and then 0x00
    // leaves 2.0 CH shown while the record has no audio bit, so clicking the checked button must
    // still write 0x02. From 0x8a the pick drops 0x08 but keeps HDR, which gives 0x82.
    const struct {
        const char* what;
        std::vector<int> read;  // options the device reports, in turn
        std::function<void(QWidget&)> pick;
        const char* sent;
    } cases[] = {
        {"mouse on the shown 2.0 CH after 0x0a",
         {0x0a},
         [&](QWidget& w) { click(w, 1043); },
         "@ T 06 00 02 #"},
        {"mouse on the shown 2.0 CH after 0x00",
         {0x02, 0x00},
         [&](QWidget& w) { click(w, 1043); },
         "@ T 06 00 02 #"},
        {"Space on the shown 2.0 CH after 0x8a",
         {0x8a},
         [&](QWidget& w) { key(w, 1043, Qt::Key_Space); },
         "@ T 06 00 82 #"},
        {"Left from 2.0 CH to 5.1 CH",
         {0x0a},
         [&](QWidget& w) { key(w, 1043, Qt::Key_Left); },
         "@ T 06 00 04 #"},
        {"screen reader on the shown 2.0 CH after 0x0a",
         {0x0a},
         [](QWidget& w) {
             ToggleLikeAScreenReader(*w.findChild<QWidget*>(QStringLiteral("1043")));
         },
         "@ T 06 00 02 #"},
        {"screen reader on 7.1 CH",
         {0x0a},
         [](QWidget& w) {
             ToggleLikeAScreenReader(*w.findChild<QWidget*>(QStringLiteral("1041")));
         },
         "@ T 06 00 08 #"},
    };
    for (const auto& c : cases) {
        PageEnvironment env;
        env.links.serialOpen = 1;
        EdidPageWidget widget{env.context};
        widget.Page().InitPage();
        widget.show();
        widget.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&widget));
        // The records are shown in turn because a reply without audio bits keeps the button that
        // the one before it selected.
        for (const int options : c.read) {
            env.device.edid[1] = {0, options};
            widget.Page().ShowInputSetting(2);
        }
        // The cases rest on 2.0 CH being shown already; otherwise the click would be an ordinary
        // change of layout.
        ASSERT_TRUE(widget.findChild<QRadioButton*>(QStringLiteral("1043"))->isChecked());
        c.pick(widget);
        click(widget, 1004);
        EXPECT_EQ(env.sender.sent, std::vector<std::string>{c.sent}) << c.what;
    }
}

}  // namespace
