/*
 * Checks that the real system page widget is wired to its page: identifiers and captions, what
 * starts hidden, clicks and keys that reach the handlers, and page state that comes back to the
 * controls. Frames and message boxes are recorded by the shared test environment, and device
 * replies are played by calling the page directly. Clicks and typed text go through the controls,
 * as an operator's would.
 */
#include "control/system/SystemPageWidget.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "tests/control/system/SystemPageFixture.h"
#include "tests/support/ScreenReader.h"
#include "tests/support/TempDir.h"

namespace {

class SystemPageWidgetTest : public ::testing::Test, protected PageEnvironment {
protected:
    SystemPageWidgetTest() { links.serialOpen = 1; }

    // The default type finds a control of any kind, which is enough for checks of visibility,
    // enabling and accessible names.
    template <class T = QWidget>
    T* Control(const char* id) {
        auto* control = widget.findChild<T*>(QString::fromUtf8(id));
        EXPECT_NE(control, nullptr) << id;
        return control;
    }
    // QPushButton::click also works on a hidden button, which the upload test needs, but does
    // nothing on a disabled one.
    void Click(const char* id) { Control<QPushButton>(id)->click(); }
    void Command(const char* text) {
        Control<QLineEdit>("1113")->setText(QString::fromUtf8(text));
        Click("1114");
    }

    SystemPageWidget widget{context};
};

TEST_F(SystemPageWidgetTest, Controls_CarryIdsAndTexts_DebugAndUploadStartHidden) {
    const struct {
        const char* id;
        const char* text;
    } buttons[] = {
        {"1114", "Apply"}, {"1001", "Reset"},     {"1039", "Default"},
        {"1096", "On"},    {"1097", "Off"},       {"1103", "Get"},
        {"1104", "Apply"}, {"1116", "Load File"}, {"1119", "Updata FW"},
    };
    for (const auto& b : buttons) {
        EXPECT_EQ(Control<QPushButton>(b.id)->text().toStdString(), b.text) << b.id;
    }
    EXPECT_EQ(Control<QRadioButton>("1105")->text(), QStringLiteral("Debug On"));
    EXPECT_EQ(Control<QRadioButton>("1106")->text(), QStringLiteral("Debug Off"));
    for (const char* id : {"1001", "1039", "1096", "1097", "1113", "1114"}) {
        // isHidden reads the control's own flag and so works before the window is shown, when
        // isVisible would be false for every control.
        EXPECT_FALSE(Control(id)->isHidden()) << id;
    }
    for (const char* id : {"1100", "1115", "1116", "1117", "1118", "1119", "1120", "1121"}) {
        EXPECT_TRUE(Control(id)->isHidden()) << id;
    }
    EXPECT_FALSE(Control("1121")->isEnabled());
    EXPECT_EQ(widget.objectName(), QStringLiteral("135"));
}

TEST_F(SystemPageWidgetTest, Keywords_ShowAndHideTheDebugGroupAndEmptyTheBox) {
    // isVisible is true only if the parents are shown too, so the window must be open before the
    // group is checked.
    widget.show();
    Command("TraceUnveil");
    EXPECT_TRUE(Control("1105")->isVisible());
    EXPECT_TRUE(Control("1104")->isVisible());
    EXPECT_TRUE(Control<QLineEdit>("1113")->text().isEmpty());
    Command("TraceConceal");
    EXPECT_FALSE(Control("1100")->isVisible());
}

TEST_F(SystemPageWidgetTest, EnterInTheCommandBox_AppliesIt) {
    widget.show();
    auto* command = Control<QLineEdit>("1113");
    QTest::keyClicks(command, QStringLiteral("TraceUnveil"));
    // Key_Return is the main key and Key_Enter the one on the keypad; both must apply the text.
    QTest::keyClick(command, Qt::Key_Return);
    EXPECT_TRUE(Control("1100")->isVisible());
    EXPECT_TRUE(command->text().isEmpty());
    QTest::keyClicks(command, QStringLiteral("TraceConceal"));
    QTest::keyClick(command, Qt::Key_Enter);
    EXPECT_FALSE(Control("1100")->isVisible());
}

TEST_F(SystemPageWidgetTest, RadioClickNotApplied_IsUndoneByPowerOn) {
    // Selected but not applied, so the page still holds no selection and the next command clears
    // both radios.
    Control<QRadioButton>("1106")->click();
    Click("1096");
    EXPECT_FALSE(Control<QRadioButton>("1105")->isChecked());
    EXPECT_FALSE(Control<QRadioButton>("1106")->isChecked());

    Control<QRadioButton>("1105")->click();
    Click("1104");
    EXPECT_EQ(sender.sent, (Lines{"@ T 0f 01 #", "@ T 10  00 #"}));
    // This time Apply took the choice over, so it stays selected.
    EXPECT_TRUE(Control<QRadioButton>("1105")->isChecked());
}

TEST_F(SystemPageWidgetTest, DebugStateReply_SelectsOrClearsTheRadios) {
    widget.Page().SetDebugState(1);
    EXPECT_TRUE(Control<QRadioButton>("1106")->isChecked());
    widget.Page().SetDebugState(7);
    // Qt refuses to uncheck the selected button of an exclusive group by a plain
    // setChecked(false), so clearing both radios is checked on the real widgets.
    EXPECT_FALSE(Control<QRadioButton>("1105")->isChecked());
    EXPECT_FALSE(Control<QRadioButton>("1106")->isChecked());
}

TEST_F(SystemPageWidgetTest, HiddenUploadControls_RunAnUpload) {
    TempDir dir;
    // The path that the file choice behind Load File returns. The four lines of the file become
    // the progress maximum of 4.
    boxes.files = {dir.Write("fw.hex", "a\nb\nc\nd\n")};
    Click("1116");
    Click("1119");
    device.machineCheck = 1;
    widget.Page().StartUpload();
    // Request 2 asks for the next line and 1 for the last one again: 2, 2, 1 sends a, b and b. The
    // repeat is logged as R followed by the line and does not move the progress.
    widget.Page().HandleUploadRequest(2);
    widget.Page().HandleUploadRequest(2);
    widget.Page().HandleUploadRequest(1);

    EXPECT_EQ(sender.sent, (Lines{"@ T 60  00 #", "@ T 53  00 #", "a\n", "b\n", "b\n"}));
    EXPECT_EQ(Control<QPlainTextEdit>("1118")->toPlainText(),
              QStringLiteral("Start updata FW...\nR\nb"));
    EXPECT_EQ(Control<QLineEdit>("1121")->text(), QStringLiteral("25% Line:1"));
    EXPECT_EQ(Control("1121")->accessibleName(), QStringLiteral("25% Line:1"));
    // The accessible name of the path box has to follow its text, so that the loaded path can be
    // read out.
    EXPECT_EQ(Control("1117")->accessibleName(), Control<QLineEdit>("1117")->text());
    EXPECT_EQ(Control<QProgressBar>("1120")->maximum(), 4);
    EXPECT_EQ(Control<QProgressBar>("1120")->value(), 1);
}

TEST_F(SystemPageWidgetTest, DebugRadioChosenByAScreenReader_IsApplied) {
    Command("TraceUnveil");
    ToggleLikeAScreenReader(*Control<QRadioButton>("1105"));
    Click("1104");
    ToggleLikeAScreenReader(*Control<QRadioButton>("1106"));
    Click("1104");
    // 1105 is Debug On and sends 00, 1106 is Debug Off and sends 01. Apply must send what the
    // radios show, however they were changed.
    EXPECT_EQ(sender.sent, (Lines{"@ T 10  00 #", "@ T 10  01 #"}));
    EXPECT_EQ(boxes.shown, (Lines{"Device Debug ON!", "Device Debug OFF!"}));
}

}  // namespace
