/*
 * Drives a preset load against a simulated switcher and checks which settings the closing message
 * box reports as unconfirmed. Frames the load sends are collected in sender.sent, decoded,
 * answered by the Switcher and fed back through the real parser and dispatcher, which update the
 * device state and release the waiting pages. Posted work runs only when the test asks for it, and
 * time passes only when the three fake timer hosts are advanced, so an eight-second wait costs no
 * real time. The parameterized cases vary how the device misbehaves; the single tests check
 * pacing, the name read-back and the wording.
 */
#include "control/main/CPresetLoad.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "common/protocol/FrameParser.h"
#include "control/edid/CEdidPage.h"
#include "control/main/ReplyDispatcher.h"
#include "control/routing/CRoutingPage.h"
#include "tests/support/ManualUiThread.h"
#include "tests/support/PageFixture.h"
#include "tests/support/QuietPages.h"

namespace {

// Keeps just the log lines, which the pacing test compares as a whole; the other view calls are
// dropped.
struct RoutingLog : IRoutingView {
    void SetRouteLabel(int, const std::string&) override {}
    void SetRouteConfirmed(int, bool) override {}
    void SetRowEnabled(int, bool) override {}
    void SetStatusEnabled(bool) override {}
    void AppendLogLine(const std::string& text) override { lines.push_back(text); }
    void ClearLog() override {}
    std::vector<std::string> lines;
};

struct EdidStatus : IEdidView {
    void SelectMode(int, int) override {}
    void SetOptionBox(int, int, bool) override {}
    void SelectAudio(int, int) override {}
    void SetOptionsVisible(int, bool) override {}
    void SetReadEnabled(int, bool) override {}
    void SetApplyEnabled(int, bool) override {}
    void SetStatusText(const std::string& text) override { lines.push_back(text); }
    std::vector<std::string> lines;
};

// Builds a reply the way the device writes it: Frame({0x09, 0x01}) gives "@ 09 01 #". The mask
// keeps each value to two hex digits, so a blank, two digits and the terminator exactly fill the
// four-byte buffer.
std::string Frame(const std::vector<int>& bytes) {
    std::string text = "@";
    for (const int b : bytes) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02x", b & 0xff);
        text += hex;
    }
    return text + " #";
}

// A switcher that answers each request as the program sees it, with switches for the ways a
// device goes wrong. Codes as numbers, as the device has them.
struct Switcher {
    bool ack09 = false;         // writes answered "@ 09 01 #" instead of their own code
    int silentOn = -1;          // this code gets no answer
    std::set<int> otherCodeOn;  // these codes' writes are answered with the next code up
    int otherValueOn = -1;      // this code's write is answered with value 4 in place of its own
    bool keepsName = false;     // a name write changes nothing
    int vanishesOn = -1;        // at this code the device goes, and the link with it
    LinkState* links = nullptr;
    std::vector<int> name = std::vector<int>(16, 'L');

    // The letter has to be passed separately because b begins with the code: a name read and a
    // name write share code 0x20 and differ only in 'R'. The checks run from the most drastic
    // fault to the mildest, so an earlier one hides those below it. An empty return means no
    // answer.
    std::string Answer(char letter, const ReplyBuffer& b) {
        const int code = b[0];
        if (code == vanishesOn) {
            links->serialOpen = 0;
            links->networkOn = 0;
            return {};
        }
        // Silence on 0x20 covers the name write as well as its read, because this comes before the
        // letter is looked at; the stored name then stays as it was.
        if (code == silentOn) {
            return {};
        }
        if (code == 0x20) {
            if (letter == 'R') {
                std::vector<int> reply{0x20};
                reply.insert(reply.end(), name.begin(), name.end());
                return Frame(reply);
            }
            // A name write is acknowledged with the same set result whether or not the name was
            // taken, so the answer alone can't reveal a device that keeps its old name. Only the
            // read that follows can. The sixteen name bytes sit at positions 1 to 16, behind the
            // code.
            if (!keepsName) {
                name.assign(b.begin() + 1, b.begin() + 17);
            }
            return Frame({0x09, 0x01});
        }
        if (ack09) {
            return Frame({0x09, 0x01});
        }
        // EDID writes use 0x05 to 0x08 for inputs 1 to 4 and 0x15 to 0x18 for inputs 5 to 8. They
        // carry two values, mode and options, so their echo needs a third byte where a route's
        // echo has two.
        const bool edid = (code >= 0x05 && code <= 0x08) || (code >= 0x15 && code <= 0x18);
        std::vector<int> echo{otherCodeOn.count(code) != 0 ? code + 1 : code, b[1]};
        if (code == otherValueOn) {
            echo[1] = 4;
        }
        if (edid) {
            echo.push_back(b[2]);
        }
        return Frame(echo);
    }
};

// Stands in for both the dialog operations and the status log, which is why the dispatcher is
// given the same object twice. nameShown must be set before a name is shown, since calling an
// empty std::function throws.
struct NameBox : IMainDialogOps, IStatusLog {
    std::function<void()> nameShown;
    void ShowDeviceName() override { nameShown(); }
    void AnswerChallenge() override {}
    void LogMessage(const std::string&, int) override {}
};

// The load with the real routing and EDID pages behind the real dispatcher, a switcher that
// answers what goes out, and every timer on a virtual clock.
class PresetLoadTest : public ::testing::Test, protected PageEnvironment {
protected:
    PresetLoadTest() {
        links.serialOpen = 1;
        // Matches the sixteen 'L' bytes the switcher starts with, so program and device agree on
        // the old name and the preset's name counts as a difference.
        device.deviceName.fill('L');
        switcher.links = &links;
        dialog.nameShown = [this] { load.NameShown(); };
        // Output 3 to input 2, output 6 to input 3, input 3's EDID, and the name.
        preset.name = DeviceNameFromText("Stage");
        // Index and value both count from zero: routing[2] = 1 is output 3 to input 2 and goes out
        // as "@ T 02 01  #". routing[5] = 2 is output 6, whose code is 0x12 because outputs 5 to 8
        // start at 0x11.
        preset.routing[2] = 1;
        preset.routing[5] = 2;
        preset.edid[2] = {1, 0x88};
    }

    // Answers what was sent and runs what was posted, moving the clocks on while something
    // waits, until nothing waits any more.
    void Run() {
        // The bound turns a load that never ends into a failed expectation instead of a hang. At
        // 100 ms a step it allows 100 seconds of virtual time, while one unanswered route needs 80
        // steps to time out.
        for (int step = 0; step < 1000; ++step) {
            while (answered < sender.sent.size()) {
                // The index moves on before the answer is fed, so each sent text is answered once
                // even if handling the answer causes another send.
                const std::string& text = sender.sent[answered++];
                ReplyBuffer request{};
                FrameParser decode([&request](const ReplyBuffer& b) { request = b; });
                for (const char c : text) {
                    decode.FeedChar(static_cast<unsigned char>(c));
                }
                // text[2] is the letter in "@ T 02 01  #", after the '@' and a blank.
                for (const char c : switcher.Answer(text[2], request)) {
                    parser.FeedChar(static_cast<unsigned char>(c));
                }
            }
            ui.RunPending();
            // Posted work may have sent something new. It is answered before the clocks move, so a
            // page doesn't lose waiting time to a request the switcher has yet to see.
            if (answered < sender.sent.size()) {
                continue;
            }
            if (!load.Running()) {
                return;
            }
            // Needed for more than time-outs: after a set result over the network the pages wait
            // for their release timers, so without this step the load would never go on.
            for (FakeTimerHost* host : {&routingTimers, &edidTimers, &loadTimers}) {
                host->Advance(100);
            }
        }
    }

    void Load() {
        load.Start(preset, PresetDifferences(preset, device));
        Run();
    }

    Switcher switcher;
    // Copied from the device before the constructor body runs, so whatever that body leaves alone
    // is equal on both sides and is not written.
    Preset preset = Preset::FromDevice(device);
    FakeTimerHost routingTimers, edidTimers, loadTimers;
    RoutingLog routingLog;
    EdidStatus edidStatus;
    CRoutingPage routing{context, routingTimers, routingLog};
    CEdidPage edid{context, edidTimers, edidStatus};
    QuietPages others;
    NameBox dialog;
    ReplyDispatcher dispatcher{
        device, links, dialog, dialog, {routing, edid, others, others, others}};
    FrameParser parser{[this](const ReplyBuffer& b) { dispatcher.DispatchReply(b); }};
    ManualUiThread ui;
    CPresetLoad load{device, links, sender, dialog, boxes, routing, edid, ui, loadTimers};
    std::size_t answered = 0;

    // Pages and load take their timer host in the constructor, so the hosts can learn their
    // clients only once everything exists.
    void SetUp() override {
        routingTimers.SetClient(&routing);
        edidTimers.SetClient(&edid);
        loadTimers.SetClient(&load);
    }
};

struct DeviceCase {
    const char* what;
    std::function<void(Switcher&, LinkState&)> make;
    const char* box;
};

// Found by GoogleTest through argument-dependent lookup, so a failing case is reported by its
// description.
void PrintTo(const DeviceCase& c, std::ostream* os) {
    *os << c.what;
}

class PresetLoadAgainst : public PresetLoadTest,
                          public ::testing::WithParamInterface<DeviceCase> {};

// The comparison with a one-element list also requires that exactly one box appears, however many
// settings failed. Faults are set up before Load because the first write may already meet them.
TEST_P(PresetLoadAgainst, TheLastBoxNamesWhatTheDeviceDidNotConfirm) {
    GetParam().make(switcher, links);
    Load();
    EXPECT_EQ(boxes.shown, std::vector<std::string>{GetParam().box});
}

INSTANTIATE_TEST_SUITE_P(
    Devices, PresetLoadAgainst,
    testing::Values(
        DeviceCase{"confirms every write with its own code", [](Switcher&, LinkState&) {},
                   "Preset loaded: all 4 settings confirmed by the device."},
        DeviceCase{"confirms with set results over serial",
                   [](Switcher& s, LinkState&) { s.ack09 = true; },
                   "Preset loaded: all 4 settings confirmed by the device."},
        // The pages release a moment after a set result over the network.
        DeviceCase{"confirms with set results over the network",
                   [](Switcher& s, LinkState& l) {
                       s.ack09 = true;
                       l.serialOpen = 0;
                       l.networkOn = 1;
                   },
                   "Preset loaded: all 4 settings confirmed by the device."},
        DeviceCase{"stays silent on one route", [](Switcher& s, LinkState&) { s.silentOn = 0x02; },
                   "1 of 4 settings not confirmed: output 3."},
        DeviceCase{"answers for another output and another input",
                   [](Switcher& s, LinkState&) {
                       s.otherCodeOn = {0x12, 0x07};  // output 7 for 6, input 4 for 3
                   },
                   "2 of 4 settings not confirmed: output 6, input 3 EDID."},
        DeviceCase{"reports another input on the output written",
                   [](Switcher& s, LinkState&) { s.otherValueOn = 0x02; },
                   "1 of 4 settings not confirmed: output 3."},
        DeviceCase{"keeps its old name", [](Switcher& s, LinkState&) { s.keepsName = true; },
                   "1 of 4 settings not confirmed: name."},
        DeviceCase{"answers no name read", [](Switcher& s, LinkState&) { s.silentOn = 0x20; },
                   "1 of 4 settings not confirmed: name."},
        DeviceCase{"vanishes at the first write",
                   [](Switcher& s, LinkState&) { s.vanishesOn = 0x02; },
                   "4 of 4 settings not confirmed: output 3, output 6, input 3 EDID, name."}));

TEST_F(PresetLoadTest, EachWriteGoesOutOnlyOnceThePageStoppedWaitingForThePrevious) {
    switcher.silentOn = 0x02;
    load.Start(preset, PresetDifferences(preset, device));
    ui.RunPending();
    EXPECT_EQ(sender.sent, std::vector<std::string>{"@ T 02 01  #"});
    // Only the routing clock moves, so what releases the second write is the page's own wait of
    // 8000 ms: nothing new at 7999, the next route one millisecond later.
    routingTimers.Advance(7999);
    ui.RunPending();
    EXPECT_EQ(sender.sent.size(), 1u);
    routingTimers.Advance(1);
    ui.RunPending();
    ASSERT_EQ(sender.sent.size(), 2u);
    EXPECT_EQ(sender.sent[1], "@ T 12 02  #");
    // Logged as a press of the button would be, the time-out included.
    EXPECT_EQ(routingLog.lines,
              (std::vector<std::string>{"Set Input 2 to Output 3!", "Waiting...",
                                        "Set Fail! Waiting time out!", "Set Input 3 to Output 6!",
                                        "Waiting..."}));
}

TEST_F(PresetLoadTest, TheNameIsReadBackAfterItsWrite_AndTheBoxShowsWhatTheDeviceHolds) {
    switcher.keepsName = true;
    std::vector<std::string> shownNames;
    // Replaces the handler the fixture installed, so it has to pass the call on to the load itself
    // or the load would not hear that the name was shown.
    dialog.nameShown = [&] {
        shownNames.push_back(DeviceNameText(device.deviceName));
        load.NameShown();
    };
    Load();
    ASSERT_GE(sender.sent.size(), 2u);
    EXPECT_EQ(sender.sent.back(), "@ R 20 #");
    // The first entry is the written name, padded with blanks to sixteen characters and shown
    // before the read is answered. The second comes from the device's reply, which still holds the
    // old name.
    EXPECT_EQ(shownNames, (std::vector<std::string>{"Stage           ", "LLLLLLLLLLLLLLLL"}));
}

// Run answers what the press sends and returns once nothing is left to answer, as no load is
// running. A box here would mean the load took a page's ordinary reply for its own.
TEST_F(PresetLoadTest, OperatorsOwnPressWhileNoLoadRuns_IsNoConcernOfTheLoad) {
    routing.PressGridButton(1, 2);
    Run();
    EXPECT_TRUE(boxes.shown.empty());
}

// The count decides the wording in both forms: one setting drops "all" and the plural, and the
// failure text reads "1 of 1 setting".
TEST(PresetLoadSummary, OneSettingIsNotCalledAll) {
    EXPECT_EQ(PresetLoadSummary(1, {}), "Preset loaded: 1 setting confirmed by the device.");
    EXPECT_EQ(PresetLoadSummary(1, {"name"}), "1 of 1 setting not confirmed: name.");
}

}  // namespace
