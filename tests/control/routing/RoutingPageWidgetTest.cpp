/*
 * Presses buttons and keys on the real routing page widget and checks the frames that come out,
 * the labels, the log and which controls are locked. No device answers here: a test plays the
 * reply itself by changing device.routing and calling ShowRoute and EndWait on the page. Until
 * EndWait is called, the pressed row stays disabled. A second fixture shows and activates the
 * window, because key and focus tests need a focused widget. Controls are looked up by their
 * numeric object names.
 */
#include "control/routing/RoutingPageWidget.h"
#include "tests/support/PageFixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <functional>
#include <string>
#include <vector>

namespace {

// PageEnvironment is a base and not a member, so that context is complete before the widget member
// is built from it and is still there when the widget is destroyed.
class RoutingPageWidgetTest : public ::testing::Test, protected PageEnvironment {
protected:
    RoutingPageWidgetTest() {
        // The body runs after the widget has been built, so the link is marked open just before
        // InitPage and not before construction.
        links.serialOpen = 1;
        widget.Page().InitPage();
    }

    template <class T>
    T* Find(const char* id) {
        // Both the type and the object name must match. EXPECT does not stop the test, so a
        // missing control is reported with its id and null still goes back to the caller.
        auto* found = widget.findChild<T*>(QString::fromLatin1(id));
        EXPECT_NE(found, nullptr) << id;
        return found;
    }
    QString Log() { return Find<QPlainTextEdit>("1042")->toPlainText(); }

    RoutingPageWidget widget{context};
};

TEST_F(RoutingPageWidgetTest, ClickInRow_SendsLocksRowAndReplyReleasesIt) {
    QPushButton* input3 = Find<QPushButton>("1063");
    EXPECT_EQ(input3->text(), QStringLiteral("3"));
    EXPECT_EQ(input3->accessibleName(), QStringLiteral("Input 3 to Output 6"));

    QTest::mouseClick(input3, Qt::LeftButton);

    // Inputs count from zero on the wire, so input 3 travels as 02. Output 6 goes out as 12, the
    // same code that the reply further down carries.
    EXPECT_EQ(sender.sent, std::vector<std::string>{"@ T 12 02  #"});
    // The label already shows the requested input before any reply has come; only its description,
    // tooltip and colour tell that the route is unconfirmed.
    QLabel* label = Find<QLabel>("1065");
    EXPECT_EQ(label->text(), QStringLiteral("3"));
    EXPECT_EQ(label->accessibleName(), QStringLiteral("3"));
    // Set, not yet confirmed: muted, and it says so; the text is the Part's.
    EXPECT_EQ(label->accessibleDescription(),
              QStringLiteral("Output 6 route, not confirmed by the device"));
    EXPECT_EQ(label->toolTip(), QStringLiteral("Not confirmed by the device"));
    // Kept for comparison after the reply. Only a difference is required, so the test does not
    // depend on a particular palette.
    const QColor muted = label->palette().color(QPalette::WindowText);
    EXPECT_FALSE(Find<QPushButton>("1061")->isEnabled());
    EXPECT_FALSE(Find<QPushButton>("1083")->isEnabled());
    EXPECT_TRUE(Find<QPushButton>("1066")->isEnabled()) << "the Output 7 row stays usable";
    EXPECT_EQ(Log(), QStringLiteral("Set Input 3 to Output 6!\nWaiting...\n"));

    // Index 5 is Output 6 and value 4 is input 5, while ShowRoute takes the output number counted
    // from one. The reply differs from the pressed input 3 on purpose: a label that ends at 5 can
    // only have been redrawn from the device state.
    device.routing[5] = 4;  // what the dispatcher does with "@ 12 04 #"
    widget.Page().ShowRoute(6);
    widget.Page().EndWait();

    EXPECT_EQ(label->text(), QStringLiteral("5"));
    EXPECT_TRUE(input3->isEnabled());
    EXPECT_EQ(label->accessibleDescription(), QStringLiteral("Output 6 route"));
    EXPECT_TRUE(label->toolTip().isEmpty());
    EXPECT_NE(label->palette().color(QPalette::WindowText), muted);
}

TEST_F(RoutingPageWidgetTest, ClickInAllRow_SetsEveryOutputAndLocksOnlyThatRow) {
    QPushButton* input8 = Find<QPushButton>("1055");
    EXPECT_EQ(input8->accessibleName(), QStringLiteral("Input 8 to all outputs"));

    QTest::mouseClick(input8, Qt::LeftButton);

    // One value for each of the eight outputs, and each is 07 because input 8 counts from zero.
    EXPECT_EQ(sender.sent, std::vector<std::string>{"@ T 04  07 07 07 07 07 07 07 07 #"});
    // These are sampled route labels, 1065 being Output 6. They change on the press itself, as no
    // reply is played in this test.
    for (const char* label : {"1007", "1012", "1065", "1075", "1033"}) {
        EXPECT_EQ(Find<QLabel>(label)->text(), QStringLiteral("8")) << label;
    }
    EXPECT_FALSE(Find<QPushButton>("1024")->isEnabled());
    EXPECT_TRUE(Find<QPushButton>("1071")->isEnabled()) << "the Output 8 row stays usable";
    EXPECT_EQ(Log(), QStringLiteral("Set Input 8 to All HDMI Output!\nWaiting...\n"));
}

TEST_F(RoutingPageWidgetTest, StatusClick_AsksForRoutingAndLocksOnlyStatus) {
    QPushButton* status = Find<QPushButton>("1023");

    QTest::mouseClick(status, Qt::LeftButton);

    EXPECT_EQ(sender.sent, std::vector<std::string>{"@ R 04 #"});
    EXPECT_FALSE(status->isEnabled());
    // 1024 belongs to the all-outputs row, which the test above sees locked by its own press. A
    // status request must leave it usable.
    EXPECT_TRUE(Find<QPushButton>("1024")->isEnabled());
}

TEST_F(RoutingPageWidgetTest, TypedText_SurvivesAppendAndClearStartsFresh) {
    QPlainTextEdit* log = Find<QPlainTextEdit>("1042");
    widget.Page().AppendLog("first");
    // keyClicks types at the cursor, so it is moved behind the first line to make the place of the
    // typed text certain.
    log->moveCursor(QTextCursor::End);
    QTest::keyClicks(log, QStringLiteral("note"));

    widget.Page().AppendLog("second");
    // AppendLog writes at the end and puts the line break after its text, not before it. Typed
    // text without a break therefore shares its line with the next entry.
    EXPECT_EQ(Log(), QStringLiteral("first\nnotesecond\n"));

    QTest::mouseClick(Find<QPushButton>("1034"), Qt::LeftButton);
    EXPECT_EQ(Log(), QString());
    widget.Page().AppendLog("fresh");
    EXPECT_EQ(Log(), QStringLiteral("fresh\n"));
}

TEST_F(RoutingPageWidgetTest, LongLog_ScrollsToTheLastLine) {
    widget.resize(700, 500);
    widget.show();
    QPlainTextEdit* log = Find<QPlainTextEdit>("1042");
    // Starts at the top, so the view has to be moved by the appends.
    log->verticalScrollBar()->setValue(0);

    for (int i = 0; i < 300; ++i) {
        widget.Page().AppendLog("line " + std::to_string(i));
    }

    QScrollBar* bar = log->verticalScrollBar();
    // Without this check the next one would prove nothing: if all lines fitted, value and maximum
    // would both be 0.
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
}

// Focus needs an active window, and QApplication::focusWidget is null without one. The assertion
// in SetUp therefore ends the test before a key is sent to nothing.
class RoutingKeyboardTest : public RoutingPageWidgetTest {
protected:
    void SetUp() override {
        widget.show();
        widget.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&widget));
    }
    QString Focused() const {
        return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
    }
    // The target is looked up anew for each key, so a key that moves the focus also decides where
    // the next one goes. Some widget must have the focus.
    void Key(Qt::Key key) { QTest::keyClick(QApplication::focusWidget(), key); }
};

TEST_F(RoutingKeyboardTest, GridIsOneTabStop_ArrowsMoveInside_SpacePresses) {
    Find<QPushButton>("1003")->setFocus();
    // Each step starts where the previous one ended, so their order matters. Home, for example,
    // leads from 1043 to 1008, the start of the row entered with Down, and not back to 1003 in the
    // row above.
    const struct {
        Qt::Key key;
        const char* focused;
    } steps[] = {
        {Qt::Key_Right, "1004"},   {Qt::Key_Down, "1009"},
        {Qt::Key_End, "1043"},     {Qt::Key_Right, "1043"},  // the edge holds
        {Qt::Key_Home, "1008"},    {Qt::Key_Up, "1003"},
        {Qt::Key_Up, "1003"},      {Qt::Key_Tab, "1023"},  // out of the grid at once, to "Status"
        {Qt::Key_Backtab, "1003"},                         // back in where the grid was left
    };
    for (const auto& step : steps) {
        Key(step.key);
        EXPECT_EQ(Focused(), QString::fromLatin1(step.focused)) << step.key;
    }

    // Down to Output 6, across to input 3, Space: the press of that button.
    for (int i = 0; i < 5; ++i) {
        // From input 1 of Output 1, five steps down reach Output 6 and two steps right reach input
        // 3.
        Key(Qt::Key_Down);
    }
    Key(Qt::Key_Right);
    Key(Qt::Key_Right);
    EXPECT_EQ(Focused(), QStringLiteral("1063"));
    Key(Qt::Key_Space);
    EXPECT_EQ(sender.sent, std::vector<std::string>{"@ T 12 02  #"});

    // The row waits and is disabled: focus waits on its route label, and the arrows step over
    // the locked row from the pressed button.
    EXPECT_EQ(Focused(), QStringLiteral("1065"));
    Key(Qt::Key_Up);
    EXPECT_EQ(Focused(), QStringLiteral("1058"));
}

// Focus stays with the output being worked on: while its row waits, no key presses another
// button; the reply hands focus back to the pressed button unless the operator moved it.
TEST_F(RoutingKeyboardTest, WhileARowWaits_KeysActOnNoOtherRow_AndFocusReturnsAfterTheReply) {
    const auto space = [this] { Key(Qt::Key_Space); };
    const auto click = [this](const char* id) {
        // The returned function keeps its own copy of the id pointer, which stays valid because
        // the ids are string literals.
        return [this, id] { QTest::mouseClick(Find<QPushButton>(id), Qt::LeftButton); };
    };
    const struct {
        const char* what;
        const char* start;
        std::function<void()> press;
        std::vector<Qt::Key> whileWaiting;
        const char* sent;
        const char* focusedAfterReply;
    } cases[] = {
        {"Space twice on Output 5 / 3", "1058", space, {Qt::Key_Space}, "@ T 11 02  #", "1058"},
        {"click on Output 1 / 1, then Right and Space",
         "1010",
         click("1003"),
         {Qt::Key_Right, Qt::Key_Space, Qt::Key_Return, Qt::Key_End, Qt::Key_Space},
         "@ T 00 00  #",
         "1003"},
        {"Space on Output All / 2, Enter",
         "1030",
         space,
         {Qt::Key_Enter},
         "@ T 04  01 01 01 01 01 "
         "01 01 01 #",
         "1030"},
        {"Space twice on Status: the second reaches no Clear",
         "1023",
         space,
         {Qt::Key_Space},
         "@ R 04 #",
         "1023"},
        {"Space on Output 5 / 3, then Down: the operator's own move",
         "1058",
         space,
         {Qt::Key_Down},
         "@ T 11 02  #",
         "1063"},
    };
    // The cases share one page, so each must leave no row waiting; the second EndWait at the
    // bottom releases the row that the final Space locked.
    for (const auto& c : cases) {
        sender.sent.clear();
        // In the click case the focus starts on 1010 but must end on 1003, which shows that it
        // returns to the pressed button and not to the earlier focus.
        Find<QPushButton>(c.start)->setFocus();
        c.press();
        for (const Qt::Key key : c.whileWaiting) {
            Key(key);
        }
        // Still a single frame: the keys sent while waiting have pressed nothing.
        EXPECT_EQ(sender.sent, std::vector<std::string>{c.sent}) << c.what;
        widget.Page().EndWait();  // the reply
        EXPECT_EQ(Focused(), QString::fromLatin1(c.focusedAfterReply)) << c.what;
        space();
        // One frame from the case and one from this Space. Only the count is compared, since after
        // the operator's own move the focused button is a different one and sends another frame.
        EXPECT_EQ(sender.sent.size(), 2u) << c.what << ": Space presses the focused button again";
        widget.Page().EndWait();
    }
}

}  // namespace
