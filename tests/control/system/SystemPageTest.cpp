/*
 * Calls the system page's handlers directly and compares the frames sent and the boxes shown, both
 * in order. In the recorded boxes a leading question mark stands for a question, and "?no" for one
 * whose default answer is no. The page also keeps its own copy of the command text and the debug
 * selection; several tests tell this copy from what the view shows by changing the view and then
 * running a command that redraws it.
 */
#include <functional>

#include "tests/control/system/SystemPageFixture.h"

namespace {

struct QuestionCase {
    const char* name;
    // A pointer to the handler lets one table drive both buttons through the same checks.
    void (CSystemPage::*click)();
    const char* question;
    const char* frame;
};

const QuestionCase kQuestions[] = {
    {"Reset", &CSystemPage::OnReset, "? System will restart,are you sure?", "@ T 50 #"},
    {"Default", &CSystemPage::OnDefault, "? System will set default setting,are you sure?",
     "@ T 51 #"},
};

TEST_F(SystemPageTest, QuestionAnsweredYes_SendsItsFrame) {
    for (const auto& c : kQuestions) {
        SCOPED_TRACE(c.name);
        // The recorders live as long as the test, so each case empties them before it compares
        // whole lists.
        sender.sent.clear();
        boxes.shown.clear();
        (page.*c.click)();
        EXPECT_EQ(boxes.shown, Lines{c.question});
        EXPECT_EQ(sender.sent, Lines{c.frame});
    }
}

TEST_F(SystemPageTest, QuestionAnsweredNo_SendsNothingAndShowsNothingFurther) {
    // Runs with the link down as well: after a no, not even the disconnected notice may appear, so
    // the answer has to be looked at before the link.
    for (const bool linkUp : {true, false}) {
        links.serialOpen = linkUp ? 1 : 0;
        for (const auto& c : kQuestions) {
            SCOPED_TRACE(std::string(c.name) + (linkUp ? " linked" : " unlinked"));
            boxes.shown.clear();
            // Set again for every case. Tests that set no answer, such as the one above, get a
            // yes.
            boxes.answers = {false};
            (page.*c.click)();
            EXPECT_EQ(boxes.shown, Lines{c.question});
            EXPECT_TRUE(sender.sent.empty());
        }
    }
}

TEST_F(SystemPageTest, QuestionYesWithoutLink_SaysDisconnected) {
    Disconnect();
    page.OnDefault();
    // The question comes first and the link is checked only after the yes.
    EXPECT_EQ(boxes.shown, (Lines{"? System will set default setting,are you sure?",
                                  "Device is disconnected!"}));
}

TEST_F(SystemPageTest, PowerButtons_ShowTheirNoticeThenSend_OffOnlyAfterAYesThatIsNotTheDefault) {
    page.OnPowerOn();
    page.OnPowerOff();
    // The list fixes the order: power on gives a notice without asking, while power off asks first
    // and gives its notice only after the yes.
    EXPECT_EQ(boxes.shown, (Lines{"Device Will Power Up!", "?no Switch the device's power off?",
                                  "Device Will Power Down!"}));
    EXPECT_EQ(sender.sent, (Lines{"@ T 0f 01 #", "@ T 0f 00 #"}));
}

TEST_F(SystemPageTest, PowerOffAnsweredNo_SendsNothingAndShowsNoNotice) {
    for (const bool linked : {true, false}) {
        links.serialOpen = linked ? 1 : 0;
        boxes.shown.clear();
        boxes.answers = {false};
        page.OnPowerOff();
        EXPECT_EQ(boxes.shown, Lines{"?no Switch the device's power off?"});
        EXPECT_TRUE(sender.sent.empty());
    }
}

TEST_F(SystemPageTest, PowerOnWithoutLink_ShowsNoticeThenDisconnected) {
    Disconnect();
    page.OnPowerOn();
    // The notice is shown before the link is checked, so it appears even though no frame can
    // follow.
    EXPECT_EQ(boxes.shown, (Lines{"Device Will Power Up!", "Device is disconnected!"}));
    EXPECT_TRUE(sender.sent.empty());
}

TEST_F(SystemPageTest, DebugGet_SendsReadOrSaysDisconnected) {
    page.OnDebugGet();
    EXPECT_EQ(sender.sent, Lines{"@ R 10 #"});
    EXPECT_TRUE(boxes.shown.empty());
    Disconnect();
    page.OnDebugGet();
    EXPECT_EQ(boxes.shown, Lines{"Device is disconnected!"});
}

TEST_F(SystemPageTest, DebugApply_SendsSelectionAndConfirms) {
    // On the wire 0 is debug on; with neither radio selected the page asks for debug off.
    const struct {
        int selection;
        const char* frame;
        const char* confirmation;
    } cases[] = {
        {-1, "@ T 10  01 #", "Device Debug OFF!"},
        {0, "@ T 10  00 #", "Device Debug ON!"},
        {1, "@ T 10  01 #", "Device Debug OFF!"},
    };
    // With nothing selected the frame is the same as for debug off, since -1 and 1 both send 01.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selection);
        sender.sent.clear();
        boxes.shown.clear();
        view.selection = c.selection;
        page.OnDebugApply();
        EXPECT_EQ(sender.sent, Lines{c.frame});
        EXPECT_EQ(boxes.shown, Lines{c.confirmation});
        // Applying must not select the Off radio when neither was chosen: -1 sends 01 but stays
        // -1.
        EXPECT_EQ(view.selection, c.selection);
    }
}

TEST_F(SystemPageTest, DebugApplyWithoutLink_ShowsOnlyDisconnected) {
    Disconnect();
    view.selection = 0;
    page.OnDebugApply();
    // Here the link is checked before the confirmation, the other way round from the power
    // buttons.
    EXPECT_EQ(boxes.shown, Lines{"Device is disconnected!"});
}

TEST_F(SystemPageTest, CommandBox_OnlyExactKeywordsToggleTheDebugGroup) {
    const struct {
        const char* text;
        bool shownAfter;
    } cases[] = {
        {"traceunveil", false},  {" TraceUnveil", false}, {"TraceUnveil ", false},
        {"TraceConceal", false},  // hiding a hidden group changes nothing
        {"TraceUnveil", true},   {"TRACECONCEAL", true},  {"", true},
        {"TraceConceal", false},
    };
    // The group's state carries over from row to row, so the order counts: TRACECONCEAL leaves the
    // group shown only because TraceUnveil opened it just before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        view.command = c.text;
        page.OnCommandApply();
        EXPECT_EQ(view.debugGroupShown, c.shownAfter);
        // The box is emptied for unknown words as well.
        EXPECT_EQ(view.command, "");
    }
    EXPECT_TRUE(sender.sent.empty());
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(SystemPageTest, DebugStateReply_RedrawsRadiosWhetherGroupShownOrNot) {
    const struct {
        int value;
        int selection;
    } cases[] = {{1, 1}, {0, 0}, {2, -1}, {255, -1}};
    // Only 0 and 1 select a radio. Values such as 2 or 255 clear both, even though 0 was selected
    // just before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        page.SetDebugState(c.value);
        EXPECT_EQ(view.selection, c.selection);
    }
    page.SetDebugState(1);
    // The reply updates the selection without opening the group, so the right radio is already set
    // when the keyword shows it.
    EXPECT_FALSE(view.debugGroupShown);
    view.command = "TraceUnveil";
    page.OnCommandApply();
    EXPECT_TRUE(view.debugGroupShown);
    EXPECT_EQ(view.selection, 1);
}

TEST_F(SystemPageTest, UntakenRadioClickOrTypedText_IsUndoneByTheNextCommand) {
    // None of these takes over the two controls. They redraw them from the page's copy, which
    // still holds no selection and an empty text, and so the operator's changes vanish.
    const std::function<void()> commands[] = {
        [&] { page.OnReset(); },    [&] { page.OnDefault(); },       [&] { page.OnPowerOn(); },
        [&] { page.OnPowerOff(); }, [&] { page.SetDebugState(-1); },
    };
    for (const auto& command : commands) {
        view.selection = 1;
        view.command = "Trace";
        command();
        EXPECT_EQ(view.selection, -1);
        EXPECT_EQ(view.command, "");
    }
}

TEST_F(SystemPageTest, ApplyTakesBothControls_SoNeitherIsLost) {
    view.selection = 0;
    view.command = "TraceUnveil";
    page.OnDebugApply();
    // Debug apply takes over the typed text too; otherwise its redraw would wipe a keyword not yet
    // applied.
    EXPECT_EQ(view.command, "TraceUnveil");
    view.selection = 1;
    page.OnCommandApply();
    EXPECT_TRUE(view.debugGroupShown);
    page.OnPowerOn();
    // Power on redraws from the page's copy, so a 1 that survives proves that the command apply
    // had taken over the selection.
    EXPECT_EQ(view.selection, 1);
}

TEST_F(SystemPageTest, ResetAnsweredNo_LeavesControlsAsTheOperatorSetThem) {
    view.selection = 1;
    view.command = "Trace";
    boxes.answers = {false};
    // A no returns before the redraw, so even values that were not applied stay in place.
    page.OnReset();
    EXPECT_EQ(view.selection, 1);
    EXPECT_EQ(view.command, "Trace");
}

}  // namespace
