/*
 * Drives the routing page through button presses, device reports and a hand-moved clock, and
 * checks the frames sent, the labels, the log and which controls are locked. A press updates the
 * device's routing and the label at once; with a link open it also sends a frame and locks the
 * pressed row until EndWait, the release timer or the time-out frees it. Separately, a label
 * counts as confirmed only once the device has reported the route it shows. Rows 1 to 8 are the
 * outputs, and row 9 stands for all of them.
 */
#include "control/routing/CRoutingPage.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/PageFixture.h"

namespace {

using Lines = std::vector<std::string>;

class RecordingRoutingView : public IRoutingView {
public:
    // Gives the nine rows a starting state, so that a row the page leaves alone still has a label
    // and counts as enabled. Confirmation gets no such start: confirmed_ stays empty until the
    // page sets it.
    RecordingRoutingView() {
        for (int row = 1; row <= 9; ++row) {
            labels[row] = "1";
            rowEnabled[row] = true;
        }
    }
    void SetRouteLabel(int row, const std::string& text) override { labels[row] = text; }
    void SetRouteConfirmed(int row, bool confirmed) override { confirmed_[row] = confirmed; }
    // The rows whose label shows a route the device has not confirmed.
    std::vector<int> UnconfirmedRows() const {
        // The map is ordered by row, so the result is ascending and can be compared with a plain
        // list.
        std::vector<int> rows;
        for (const auto& [row, confirmed] : confirmed_) {
            if (!confirmed) {
                rows.push_back(row);
            }
        }
        return rows;
    }
    void SetRowEnabled(int row, bool enabled) override { rowEnabled[row] = enabled; }
    void SetStatusEnabled(bool enabled) override { statusEnabled = enabled; }
    void AppendLogLine(const std::string& text) override { log.push_back(text); }
    void ClearLog() override { log.clear(); }

    std::vector<int> DisabledRows() const {
        std::vector<int> rows;
        for (const auto& [row, enabled] : rowEnabled) {
            if (!enabled) {
                rows.push_back(row);
            }
        }
        return rows;
    }

    std::map<int, std::string> labels;
    std::map<int, bool> confirmed_;
    std::map<int, bool> rowEnabled;
    bool statusEnabled = true;
    Lines log;
};

// The base fixture supplies the page and the view, along with the sender, timers, links and device
// that the tests set up and inspect.
class RoutingPageTest : public PageTest<CRoutingPage, RecordingRoutingView> {
protected:
    void OpenSerial() { links.serialOpen = 1; }
};

// Outputs and inputs count from 1 here, as on the buttons; the frame carries both in its own
// numbering.
struct GridPress {
    int output;
    int input;
    const char* frame;
};

class GridPressTest : public RoutingPageTest, public ::testing::WithParamInterface<GridPress> {};

TEST_P(GridPressTest, PressWithLinkOpen_SendsRowCommandAndWaitsOnThatRowOnly) {
    const auto& press = GetParam();
    OpenSerial();

    page.PressGridButton(press.output, press.input);

    // Comparing the whole list also shows that nothing else was sent.
    EXPECT_EQ(sender.sent, Lines{press.frame});
    // The stored route changes with the press, before any answer, and counts from 0.
    EXPECT_EQ(device.routing[press.output - 1], press.input - 1);
    EXPECT_EQ(view.labels[press.output], std::to_string(press.input));
    EXPECT_EQ(view.log, (Lines{"Set Input " + std::to_string(press.input) + " to Output " +
                                   std::to_string(press.output) + "!",
                               "Waiting..."}));
    EXPECT_EQ(view.DisabledRows(), std::vector<int>{press.output});
    EXPECT_TRUE(view.statusEnabled);
    EXPECT_EQ(timers.PeriodOf(CRoutingPage::kAckTimer), 8000);
}

// The input goes out less one. Outputs 1 to 4 become 00 to 03, but 5 to 8 become 11 to 14: output
// 6 with input 3 gives "12 02". Each output is covered, so both ranges are tested at their ends.
INSTANTIATE_TEST_SUITE_P(
    EveryRow, GridPressTest,
    ::testing::Values(GridPress{1, 1, "@ T 00 00  #"}, GridPress{2, 3, "@ T 01 02  #"},
                      GridPress{3, 8, "@ T 02 07  #"}, GridPress{4, 4, "@ T 03 03  #"},
                      GridPress{5, 5, "@ T 11 04  #"}, GridPress{6, 3, "@ T 12 02  #"},
                      GridPress{7, 2, "@ T 13 01  #"}, GridPress{8, 8, "@ T 14 07  #"}));

TEST_F(RoutingPageTest, AllRowPress_SendsInputEightTimesAndShowsItOnEveryLabel) {
    OpenSerial();

    page.PressAllButton(8);

    // Input 8 goes out as 07, once for each of the eight outputs.
    EXPECT_EQ(sender.sent, Lines{"@ T 04  07 07 07 07 07 07 07 07 #"});
    for (int output = 1; output <= 8; ++output) {
        EXPECT_EQ(device.routing[output - 1], 7);
    }
    for (int row = 1; row <= 9; ++row) {
        EXPECT_EQ(view.labels[row], "8") << "row " << row;
    }
    EXPECT_EQ(view.log, (Lines{"Set Input 8 to All HDMI Output!", "Waiting..."}));
    // Although every label changed, only the pressed all-outputs row is locked.
    EXPECT_EQ(view.DisabledRows(), std::vector<int>{9});
}

TEST_F(RoutingPageTest, NetworkLinkOnly_PressIsSentAndWaitedFor) {
    // The serial link stays closed: either link on its own is enough to send and to wait.
    links.networkOn = 1;

    page.PressGridButton(6, 3);

    EXPECT_EQ(sender.sent, Lines{"@ T 12 02  #"});
    EXPECT_EQ(view.DisabledRows(), std::vector<int>{6});
    EXPECT_TRUE(timers.IsRunning(CRoutingPage::kAckTimer));
}

TEST_F(RoutingPageTest, NoLink_GridPressChangesLabelAndLogsNotConnectedOnce) {
    page.PressGridButton(1, 2);

    EXPECT_EQ(view.labels[1], "2");
    // The choice is kept even though nothing can be sent: input 2 is stored as index 1.
    EXPECT_EQ(device.routing[0], 1);
    EXPECT_EQ(view.log, Lines{"Device is not connected!"});
    EXPECT_TRUE(sender.sent.empty());
    EXPECT_TRUE(view.DisabledRows().empty());
    EXPECT_FALSE(timers.IsRunning(CRoutingPage::kAckTimer));
}

TEST_F(RoutingPageTest, NoLink_AllRowPressChangesAllNineLabelsAndLogsNotConnectedTwice) {
    page.PressAllButton(2);

    for (int row = 1; row <= 9; ++row) {
        EXPECT_EQ(view.labels[row], "2") << "row " << row;
    }
    // Pins the line being logged twice for one press here, against once for a grid press.
    EXPECT_EQ(view.log, (Lines{"Device is not connected!", "Device is not connected!"}));
    EXPECT_TRUE(view.DisabledRows().empty());
    EXPECT_FALSE(timers.IsRunning(CRoutingPage::kAckTimer));
}

TEST_F(RoutingPageTest, NoLink_StatusLogsNotConnectedAndKeepsButtonEnabled) {
    page.RequestRouting();

    EXPECT_EQ(view.log, Lines{"Device is not connected!"});
    // Without a link no answer can come to release the button, so it must not be locked.
    EXPECT_TRUE(view.statusEnabled);
    EXPECT_TRUE(sender.sent.empty());
}

TEST_F(RoutingPageTest, NoAnswer_RowStaysDisabledFor8000MsThenTimesOut) {
    OpenSerial();
    page.PressGridButton(3, 1);

    // One millisecond short of the limit the row is still locked; the next one releases it.
    timers.Advance(7999);
    EXPECT_EQ(view.DisabledRows(), std::vector<int>{3});

    timers.Advance(1);
    EXPECT_TRUE(view.DisabledRows().empty());
    EXPECT_EQ(view.log.back(), "Set Fail! Waiting time out!");
    EXPECT_EQ(device.routing[2], 0) << "the operator's choice is not rolled back";
    EXPECT_EQ(view.labels[3], "1");

    timers.Advance(20000);
    // The three lines are the press, "Waiting..." and the time-out; a timer left running would
    // have added more.
    EXPECT_EQ(view.log.size(), 3U) << "the time-out fires once";
}

// The rows share one timer. The second press at 5000 ms starts it afresh, so at 12999 ms row 1 is
// still locked, and at 13000 ms both rows are released together.
TEST_F(RoutingPageTest, SecondPressInAnotherRow_RestartsTheFullTimeout) {
    OpenSerial();
    page.PressGridButton(1, 1);
    timers.Advance(5000);
    page.PressGridButton(2, 1);

    timers.Advance(7999);
    EXPECT_EQ(view.DisabledRows(), (std::vector<int>{1, 2}));
    timers.Advance(1);
    EXPECT_TRUE(view.DisabledRows().empty());
    EXPECT_EQ(view.log.back(), "Set Fail! Waiting time out!");
}

TEST_F(RoutingPageTest, ReplyBeforeTimeout_ReleasesEverythingWithoutTimeoutLine) {
    OpenSerial();
    page.PressGridButton(5, 5);
    // Now a row and the status button are waiting at the same time, and a single EndWait must free
    // both.
    page.RequestRouting();
    timers.Advance(3000);

    page.EndWait();

    EXPECT_TRUE(view.DisabledRows().empty());
    EXPECT_TRUE(view.statusEnabled);
    // Moves well past 8000 ms to show that EndWait also stopped the timer.
    timers.Advance(20000);
    EXPECT_EQ(view.log, (Lines{"Set Input 5 to Output 5!", "Waiting...", "Waiting..."}));
}

TEST_F(RoutingPageTest, Status_DisablesOnlyStatusAndAsksForAllRoutes) {
    OpenSerial();

    page.RequestRouting();

    EXPECT_EQ(sender.sent, Lines{"@ R 04 #"});
    EXPECT_FALSE(view.statusEnabled);
    EXPECT_TRUE(view.DisabledRows().empty());
    EXPECT_EQ(view.log, Lines{"Waiting..."});
    EXPECT_EQ(timers.PeriodOf(CRoutingPage::kAckTimer), 8000);
}

TEST_F(RoutingPageTest, ReleaseTimer_EndsTheWaitAfter1000MsWithoutLogLine) {
    links.networkOn = 1;
    page.PressGridButton(4, 2);

    page.StartReleaseTimer();
    // The answer timer is still running beside this one. When the release fires it must stop that
    // one too, or a time-out line would follow a wait that has already ended.
    EXPECT_EQ(timers.PeriodOf(CRoutingPage::kReleaseTimer), 1000);
    timers.Advance(1000);

    EXPECT_TRUE(view.DisabledRows().empty());
    EXPECT_FALSE(timers.IsRunning(CRoutingPage::kAckTimer));
    EXPECT_EQ(view.log, (Lines{"Set Input 2 to Output 4!", "Waiting..."}));
}

TEST_F(RoutingPageTest, ShowRoute_ReportedIndexOutsideInputs_ClearsLabelOnEveryOutput) {
    struct Case {
        int output;
        int index;
        const char* label;
    };
    // Indexes count from 0, so 7 shows as "8" and 4 as "5". Anything outside 0 to 7 has to clear
    // the label. Output 1 gets its bad index right after showing "8", which proves that old text
    // is removed.
    for (const Case c : {Case{1, 0, "1"}, Case{1, 7, "8"}, Case{1, 9, ""}, Case{2, 9, ""},
                         Case{2, -1, ""}, Case{8, 255, ""}, Case{2, 4, "5"}}) {
        device.routing[c.output - 1] = c.index;
        page.ShowRoute(c.output);
        EXPECT_EQ(view.labels[c.output], c.label) << "output " << c.output << " index " << c.index;
    }
}

TEST_F(RoutingPageTest, ShowAllRoutes_LeavesTheAllOutputsLabelAlone) {
    device.routing = {0, 1, 2, 3, 4, 5, 6, 7};
    // A value that no output's route would put there by chance of order: it stays only if row 9 is
    // not written.
    view.labels[9] = "4";

    page.ShowAllRoutes();

    for (int output = 1; output <= 8; ++output) {
        EXPECT_EQ(view.labels[output], std::to_string(output));
    }
    EXPECT_EQ(view.labels[9], "4");
}

TEST_F(RoutingPageTest, Labels_AreUnconfirmedUntilTheDeviceReportsThem_AndAgainAfterAPress) {
    using Rows = std::vector<int>;
    const Rows all{1, 2, 3, 4, 5, 6, 7, 8, 9};
    OpenSerial();
    // InitPage marks all nine rows as unconfirmed, row 9 among them.
    page.InitPage();
    EXPECT_EQ(view.UnconfirmedRows(), all) << "before the first read";

    device.routing = {0, 0, 0, 0, 0, 0, 0, 0};  // a full-state reply, all on input 1
    page.ShowAllRoutes();
    // Row 9 is confirmed through the others: all eight outputs report the input its label shows,
    // the "1" it started with.
    EXPECT_EQ(view.UnconfirmedRows(), Rows{}) << "the all-outputs label shows input 1 too";

    page.PressGridButton(6, 3);
    // The press also takes the confirmation from row 9, since one output now has a route the
    // device has not reported.
    EXPECT_EQ(view.UnconfirmedRows(), (Rows{6, 9}));
    timers.Advance(8000);  // no answer: the label keeps the operator's 3, still unconfirmed
    EXPECT_EQ(view.labels[6], "3");
    EXPECT_EQ(view.UnconfirmedRows(), (Rows{6, 9}));

    device.routing[5] = 2;  // "@ 12 02 #"
    page.ShowRoute(6);
    // Output 6 is confirmed on input 3, but the others are on input 1, so no single input holds
    // for row 9.
    EXPECT_EQ(view.UnconfirmedRows(), Rows{9});

    page.PressAllButton(3);
    EXPECT_EQ(view.UnconfirmedRows(), all);
    // Index 2 is input 3, the one just pressed, so the report matches all nine labels.
    device.routing.fill(2);
    page.ShowAllRoutes();
    EXPECT_EQ(view.UnconfirmedRows(), Rows{});

    device.routing[0] = 9;  // an index that names no input is no confirmation
    page.ShowRoute(1);
    // Row 9 falls with row 1, because it needs a valid report from every output.
    EXPECT_EQ(view.UnconfirmedRows(), (Rows{1, 9}));
}

}  // namespace
