/*
 * Drives the EDID page's logic without any real controls, links or clock. Calls on the page change
 * the device record, the recording view, the list of sent frames and the fake timers, and the
 * tests compare these afterwards. Inputs are numbered from 1 in calls and in frames carry a code
 * of their own, while the records in device.edid are indexed from 0. A request needs an open
 * serial or network link, which a test sets first; the waiting state then ends by EndWait, by the
 * release timer or by the reply timeout.
 */
#include "control/edid/CEdidPage.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "control/edid/EdidControls.h"
#include "tests/control/edid/RecordingEdidView.h"
#include "tests/support/PageFixture.h"

namespace {

using Lines = std::vector<std::string>;

class EdidPageTest : public PageTest<CEdidPage, RecordingEdidView> {
protected:
    EdidPageTest() { page.InitPage(); }
};

// The list selection and the record are separate: InitPage selects item 1 but leaves mode 0 in the
// record, and Apply sends the record, not what the list shows.
TEST_F(EdidPageTest, AfterStartUp_ListsShowItemOneWhileApplySendsTheZeroRecord) {
    links.serialOpen = 1;
    for (int input = 1; input <= 8; ++input) {
        EXPECT_EQ(view.At(input).modeItem, 1);
        EXPECT_EQ(device.edid[input - 1].mode, 0);
    }

    page.ApplyInput(1);

    EXPECT_EQ(sender.sent, Lines{"@ T 05 00 00 #"});
}

// Inputs 1 to 4 use codes 05 to 08 and inputs 5 to 8 use 15 to 18, so the code cannot be had by
// adding a constant to the input number.
TEST_F(EdidPageTest, Requests_UseEachInputsCode) {
    links.networkOn = 1;
    device.edid[4] = {2, 0xa8};
    // Only the low byte is sent: 300 is 0x12c and goes out as 2c, 0x1ff as ff.
    device.edid[7] = {300, 0x1ff};  // wider than a byte: still two digits each

    page.ReadInput(1);
    page.ReadInput(4);
    page.ReadInput(5);
    page.ReadInput(8);
    page.ApplyInput(5);
    page.ApplyInput(8);

    EXPECT_EQ(sender.sent, (Lines{"@ R 05 #", "@ R 08 #", "@ R 15 #", "@ R 18 #", "@ T 15 02 a8 #",
                                  "@ T 18 2c ff #"}));
}

TEST_F(EdidPageTest, CopyMode_HidesOptionsButKeepsAndSendsTheirBits) {
    links.serialOpen = 1;
    page.ChooseAudio(2, kAudio71);

    page.ChooseMode(2, 6);  // "Copy From TV3"

    EXPECT_EQ(device.edid[1].mode, 6);
    EXPECT_FALSE(view.At(2).optionsVisible);
    EXPECT_TRUE(view.At(1).optionsVisible);
    page.ApplyInput(2);
    // The final 08 is the 7.1 bit chosen before the copy mode hid the options.
    EXPECT_EQ(sender.sent, Lines{"@ T 06 06 08 #"});

    page.ChooseMode(2, 3);
    EXPECT_TRUE(view.At(2).optionsVisible);
    EXPECT_EQ(view.At(2).audio, kAudio71);
}

TEST_F(EdidPageTest, OptionEdits_ChangeOnlyTheirOwnBits) {
    struct Case {
        const char* what;
        int before;
        void (*edit)(CEdidPage&);
        int after;
    };
    // Audio is one choice out of the bits 0x0e, so picking a layout clears all three before
    // setting its own: 0x99 loses 0x08, gains 0x02 and becomes 0x93. The other options are
    // independent bits that are set or cleared alone.
    const Case cases[] = {
        {"2.0 after 7.1", 0x08 | 0x91, [](CEdidPage& p) { p.ChooseAudio(3, kAudio20); }, 0x93},
        {"5.1 over several audio bits", 0x0e, [](CEdidPage& p) { p.ChooseAudio(3, kAudio51); },
         0x04},
        {"30Bit and 48Bit together", 0x00,
         [](CEdidPage& p) {
             p.SetOption(3, 0x10, true);
             p.SetOption(3, 0x40, true);
         },
         0x50},
        {"untick 36Bit", 0x70, [](CEdidPage& p) { p.SetOption(3, 0x20, false); }, 0x50},
        {"3D on", 0x80, [](CEdidPage& p) { p.SetOption(3, kOption3d, true); }, 0x81},
        {"HDR off", 0xff, [](CEdidPage& p) { p.SetOption(3, 0x80, false); }, 0x7f},
    };
    for (const auto& c : cases) {
        device.edid[2].options = c.before;
        c.edit(page);
        EXPECT_EQ(device.edid[2].options, c.after) << c.what;
    }
    // The neighbours on both sides of input 3 must stay untouched, which would reveal an index
    // that is off by one.
    EXPECT_EQ(device.edid[1].options, 0);
    EXPECT_EQ(device.edid[3].options, 0);
}

TEST_F(EdidPageTest, ShowInputSetting_DrawsControlsFromTheRecord) {
    struct Case {
        int mode;
        int options;
        int item;
        int audio;  // 0: the choice shown before stays
        int boxes;
        bool visible;
    };
    // The boxes are the options without the audio bits: 0x0c | 0x81 is 0x8d and leaves 0x81. With
    // several audio bits set one button must still win, and in these rows the lower bit does: 2.0
    // over 7.1, then 5.1 over 7.1.
    const Case cases[] = {
        {0, 0x0a, 0, kAudio20, 0x00, true},  // 2.0 and 7.1 both set: 2.0 wins
        {3, 0x0c | 0x81, 3, kAudio51, 0x81, true},
        {2, 0x08 | 0x70, 2, kAudio71, 0x70, true},
        {11, 0x02, 11, kAudio20, 0x00, false},
        {12, 0x00, -1, 0, 0x00, false},  // no such mode: no selection
    };
    for (const auto& c : cases) {
        device.edid[5] = {c.mode, c.options};
        // Cleared so that a row without audio bits shows 0 if the page leaves the choice alone,
        // not the previous row's button.
        view.At(6).audio = 0;
        page.ShowInputSetting(6);
        EXPECT_EQ(view.At(6).modeItem, c.item) << "mode " << c.mode;
        EXPECT_EQ(view.At(6).audio, c.audio) << "options " << c.options;
        EXPECT_EQ(view.At(6).options, c.boxes) << "options " << c.options;
        EXPECT_EQ(view.At(6).optionsVisible, c.visible) << "mode " << c.mode;
    }
    EXPECT_EQ(device.edid[5].mode, 12) << "the reported mode is kept as received";
}

TEST_F(EdidPageTest, ReplyWithoutAudioBits_LeavesTheAudioChoiceShown) {
    view.At(1).audio = kAudio51;
    device.edid[0] = {1, 0x00};

    page.ShowInputSetting(1);

    EXPECT_EQ(view.At(1).audio, kAudio51);
}

TEST_F(EdidPageTest, ReadDisablesItsOwnReadOnly_ApplyDisablesEveryApplyOnly) {
    links.serialOpen = 1;

    page.ReadInput(3);
    EXPECT_EQ(view.DisabledReads(), std::vector<int>{3});
    EXPECT_TRUE(view.DisabledApplies().empty());
    EXPECT_EQ(view.status.back(), "Waiting...");

    page.EndWait();
    page.ApplyInput(3);
    EXPECT_TRUE(view.DisabledReads().empty());
    EXPECT_EQ(view.DisabledApplies(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(timers.PeriodOf(CEdidPage::kReplyTimer), 8000);
}

TEST_F(EdidPageTest, NoLink_ReadAndApplyOnlySayNotConnected) {
    page.ReadInput(2);
    page.ApplyInput(2);

    EXPECT_EQ(view.status, (Lines{"Device is not connected!", "Device is not connected!"}));
    EXPECT_TRUE(view.DisabledReads().empty());
    EXPECT_TRUE(view.DisabledApplies().empty());
    EXPECT_FALSE(timers.IsRunning(CEdidPage::kReplyTimer));
}

// The second request restarts the timeout: sent at 5000 ms, it expires at 13000 ms, not at the
// 8000 ms the first one had set.
TEST_F(EdidPageTest, NoAnswer_TimesOutOnce8000MsAfterTheLastRequest) {
    links.serialOpen = 1;
    page.ReadInput(1);
    timers.Advance(5000);
    page.ApplyInput(1);

    timers.Advance(7999);
    EXPECT_EQ(view.status.back(), "Waiting...");
    EXPECT_EQ(view.DisabledReads(), std::vector<int>{1});

    timers.Advance(1);
    EXPECT_EQ(view.status.back(), "Set Fail! Waiting time out!");
    EXPECT_TRUE(view.DisabledReads().empty());
    EXPECT_TRUE(view.DisabledApplies().empty());
    timers.Advance(20000);
    // Two "Waiting..." texts and one timeout; a fourth entry would mean the timer had fired again.
    EXPECT_EQ(view.status.size(), 3U);
}

// The waiting state is shared by the page, not kept per input, so one answer ends it for both
// reads.
TEST_F(EdidPageTest, FirstAnswerOfTwoReads_ReleasesBothAndStopsTheTimeout) {
    links.serialOpen = 1;
    page.ReadInput(1);
    timers.Advance(2000);
    page.ReadInput(2);

    page.EndWait();  // the answer for input 1

    EXPECT_TRUE(view.DisabledReads().empty());
    timers.Advance(20000);
    EXPECT_EQ(view.status.back(), "Waiting...");
}

// A confirmed network set keeps the Apply buttons disabled for another 3000 ms, and the reply
// timeout must be gone by the end, or it would overwrite the success text.
TEST_F(EdidPageTest, NetworkSet_ReleasedThreeSecondsAfterConfirmation) {
    links.networkOn = 1;
    page.ApplyInput(4);
    timers.Advance(1000);
    page.StartReleaseTimer();
    page.SetStatusText("Set success!");

    timers.Advance(2999);
    EXPECT_FALSE(view.DisabledApplies().empty());
    timers.Advance(1);

    EXPECT_TRUE(view.DisabledApplies().empty());
    EXPECT_FALSE(timers.IsRunning(CEdidPage::kReplyTimer));
    EXPECT_EQ(view.status.back(), "Set success!");
}

// The set starts at 0 ms, so its timeout is due at 8000 ms, while a release started at 6000 ms is
// due at 9000 ms. The timeout comes first, replaces the success text, frees the buttons and also
// stops the release timer.
TEST_F(EdidPageTest, NetworkSetConfirmedAfter6000Ms_ReplyTimeoutComesFirst) {
    links.networkOn = 1;
    page.ApplyInput(4);
    timers.Advance(6000);
    page.StartReleaseTimer();
    page.SetStatusText("Set success!");

    timers.Advance(2000);

    EXPECT_EQ(view.status.back(), "Set Fail! Waiting time out!");
    EXPECT_TRUE(view.DisabledApplies().empty());
    EXPECT_FALSE(timers.IsRunning(CEdidPage::kReleaseTimer));
}

}  // namespace
