/*
 * Feeds reply frames as text through the real parser into the dispatcher and checks two results:
 * the sequence of page, dialog and log calls, and what was stored in the device state. A table
 * covers the reply codes one frame at a time, each with a fresh dispatcher. The separate tests
 * cover what depends on the link or on an earlier reply: how a set result ends the waits, when a
 * change stamp asks for the full state, and what a short reply leaves behind.
 */
#include "control/main/ReplyDispatcher.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/protocol/FrameParser.h"
#include "tests/control/main/RecordingPages.h"

namespace {

using Calls = std::vector<std::string>;

// The dispatcher behind its parser, as the main dialog runs it.
struct Dispatch {
    DeviceState device;
    LinkState links;
    RecordingPages pages;
    ReplyDispatcher dispatcher{device, links, pages.dialog, pages.dialog, pages.Pages()};
    // The callback captures this object's address, so a Dispatch must stay where it was built and
    // not be copied.
    FrameParser parser{[this](const ReplyBuffer& b) { dispatcher.DispatchReply(b); }};

    // Returns only the calls this text caused, because the list is emptied first. Device state and
    // parser carry over from one Feed to the next, which the change-stamp and missing-payload
    // tests rely on. One text may hold several frames; their calls then come back in one list.
    Calls Feed(const std::string& text) {
        pages.calls.clear();
        for (const char c : text) {
            parser.FeedChar(static_cast<unsigned char>(c));
        }
        return pages.calls;
    }
};

// A nullptr check means the calls alone are compared, for replies whose effect is not looked up in
// the device state.
struct ReplyCase {
    const char* frame;
    Calls calls;
    std::function<void(const DeviceState&)> check;
};

void PrintTo(const ReplyCase& c, std::ostream* os) {
    *os << '"' << c.frame << '"';
}

class ReplyCodes : public testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyCodes, StoreTheirPayloadAndCallThePagesInOrder) {
    // Built anew for each case, so a stored value can't come from another case, and an expected
    // zero means the reply left the field at its start value or wrote zero.
    Dispatch d;
    EXPECT_EQ(d.Feed(GetParam().frame), GetParam().calls);
    if (GetParam().check) {
        GetParam().check(d.device);
    }
}

// After the code 0e come eight groups of three bytes, then sixteen name bytes. Group n holds the
// route of output n and the mode and options of input n: "07 01 14" gives routing[0] = 7,
// edid[0].mode = 1 and edid[0].options = 0x14. It is a named constant because ReplyCase stores
// only a pointer to the characters, which a temporary string would leave dangling.
const std::string kFullState =
    "@ 0e 07 01 14 06 02 00 05 03 81 04 00 00 03 01 00 02 02 00 01 03 ff 00 0b 00 "
    "4c 6f 62 62 79 00 00 00 00 00 00 00 00 00 00 00 #";

// Codes map to positions in two ranges: routes 00 to 03 are outputs 1 to 4 and 11 to 14 outputs 5
// to 8; EDID replies 05 to 08 and 15 to 18 do the same for inputs. Pages are called with numbers
// from one while the arrays count from zero, so "@ 11 02 #" shows route 5 and fills routing[4].
// The empty frame "@#" reads as code 0 with value 0. Code 09 acts only on the value 1.
INSTANTIATE_TEST_SUITE_P(
    EveryCode, ReplyCodes,
    testing::Values(
        ReplyCase{"@ 00 03 #",
                  {"routing.ShowRoute 1", "routing.EndWait"},
                  [](const DeviceState& s) { EXPECT_EQ(s.routing[0], 3); }},
        ReplyCase{"@ 03 07 #",
                  {"routing.ShowRoute 4", "routing.EndWait"},
                  [](const DeviceState& s) { EXPECT_EQ(s.routing[3], 7); }},
        ReplyCase{"@ 11 02 #",
                  {"routing.ShowRoute 5", "routing.EndWait"},
                  [](const DeviceState& s) { EXPECT_EQ(s.routing[4], 2); }},
        ReplyCase{"@ 14 05 #",
                  {"routing.ShowRoute 8", "routing.EndWait"},
                  [](const DeviceState& s) { EXPECT_EQ(s.routing[7], 5); }},
        ReplyCase{"@#",
                  {"routing.ShowRoute 1", "routing.EndWait"},
                  [](const DeviceState& s) { EXPECT_EQ(s.routing[0], 0); }},
        ReplyCase{"@ 04 01 02 03 04 05 06 07 00 #",
                  {"routing.ShowAllRoutes", "log 0 Load all ports success!", "routing.EndWait"},
                  [](const DeviceState& s) {
                      EXPECT_EQ(s.routing, (std::array<int, 8>{1, 2, 3, 4, 5, 6, 7, 0}));
                  }},
        ReplyCase{"@ 05 01 14 #",
                  {"edid.ShowInputSetting 1", "edid.EndWait", "log 1 Load success!"},
                  [](const DeviceState& s) {
                      EXPECT_EQ(s.edid[0].mode, 1);
                      EXPECT_EQ(s.edid[0].options, 0x14);
                  }},
        ReplyCase{"@ 08 02 80 #",
                  {"edid.ShowInputSetting 4", "edid.EndWait", "log 1 Load success!"},
                  [](const DeviceState& s) { EXPECT_EQ(s.edid[3].options, 0x80); }},
        ReplyCase{"@ 15 0b 01 #",
                  {"edid.ShowInputSetting 5", "edid.EndWait", "log 1 Load success!"},
                  [](const DeviceState& s) { EXPECT_EQ(s.edid[4].mode, 11); }},
        ReplyCase{"@ 18 03 00 #",
                  {"edid.ShowInputSetting 8", "edid.EndWait", "log 1 Load success!"},
                  [](const DeviceState& s) { EXPECT_EQ(s.edid[7].mode, 3); }},
        ReplyCase{"@ 09 02 #", {}, nullptr}, ReplyCase{"@ 09 #", {}, nullptr},
        ReplyCase{"@ 09 01 #",
                  {"routing.NoteSetSuccess", "edid.NoteSetSuccess", "routing.StartReleaseTimer",
                   "edid.StartReleaseTimer", "log 2 Set success!"},
                  nullptr},
        ReplyCase{kFullState.c_str(),
                  {"routing.ShowAllRoutes", "routing.EndWait", "edid.ShowInputSetting 1",
                   "edid.ShowInputSetting 2", "edid.ShowInputSetting 3", "edid.ShowInputSetting 4",
                   "edid.ShowInputSetting 5", "edid.ShowInputSetting 6", "edid.ShowInputSetting 7",
                   "edid.ShowInputSetting 8", "edid.EndWait", "dialog.ShowDeviceName",
                   "log 2 Load All config data success!", "ip.RequestIpConfig"},
                  [](const DeviceState& s) {
                      EXPECT_EQ(s.routing, (std::array<int, 8>{7, 6, 5, 4, 3, 2, 1, 0}));
                      EXPECT_EQ(s.edid[0].mode, 1);
                      EXPECT_EQ(s.edid[0].options, 0x14);
                      EXPECT_EQ(s.edid[2].options, 0x81);
                      EXPECT_EQ(s.edid[6].options, 0xff);
                      EXPECT_EQ(s.edid[7].mode, 11);
                      // The explicit length of 6 keeps the zero byte after "Lobby" in the
                      // comparison; without it the string would end at the 'y'.
                      EXPECT_EQ(std::string(s.deviceName.begin(), s.deviceName.begin() + 6),
                                std::string("Lobby\0", 6));
                  }},
        ReplyCase{"@ 10 01 #", {"system.SetDebugState 1"}, nullptr},
        ReplyCase{"@ 20 4c 6f 62 62 79 00 00 00 00 00 00 00 00 00 00 00 #",
                  {"dialog.ShowDeviceName"},
                  [](const DeviceState& s) {
                      EXPECT_EQ(s.deviceName[0], 'L');
                      EXPECT_EQ(s.deviceName[4], 'y');
                      EXPECT_EQ(s.deviceName[5], 0);
                  }},
        ReplyCase{"@ 40 00 1a 2b 3c 4d 5e c0 a8 01 c8 ff ff ff 00 c0 a8 01 01 01 #",
                  {"ip.ShowIpConfig"},
                  [](const DeviceState& s) {
                      // Index 0 is the first byte after the code. The three checks take the first,
                      // the seventh and the last of the nineteen bytes, so a shift by one place
                      // would show.
                      EXPECT_EQ(s.netRecord[0], 0x00);
                      EXPECT_EQ(s.netRecord[6], 0xc0);
                      EXPECT_EQ(s.netRecord[18], 0x01);
                  }},
        ReplyCase{"@ 53 02 #", {"system.HandleUploadRequest 2"}, nullptr},
        ReplyCase{
            "@ 60 01 11 22 33 44 55 #",
            {"dialog.AnswerChallenge"},
            [](const DeviceState& s) {
                // The byte after 60 selects the action and is not stored with the data: the
                // challenge starts at 11, not at 01.
                EXPECT_EQ(s.challenge, (std::array<std::uint8_t, 5>{0x11, 0x22, 0x33, 0x44, 0x55}));
            }},
        ReplyCase{"@ 60 02 07 #",
                  {"system.StartUpload"},
                  [](const DeviceState& s) { EXPECT_EQ(s.machineCheck, 7); }},
        ReplyCase{"@ 60 03 01 02 03 04 05 #",
                  {},
                  [](const DeviceState& s) {
                      // An unlisted selector must leave both targets alone, although its five data
                      // bytes would fit the challenge.
                      EXPECT_EQ(s.challenge, (std::array<std::uint8_t, 5>{}));
                      EXPECT_EQ(s.machineCheck, 0);
                  }},
        // Unlisted codes, including the neighbours of listed ranges, change nothing.
        ReplyCase{"@ 0a 01 # @ 0f 01 # @ 19 01 # @ 21 01 # @ 54 01 # @ ff 01 #",
                  {},
                  [](const DeviceState& s) { EXPECT_EQ(s.routing, (std::array<int, 8>{})); }}));

// Same frame as in the table, where the serial link is not open and both release timers are
// started. With it open, both pages' waits end directly and no timer is started.
TEST(ReplyDispatcher, AcknowledgementOverSerialEndsBothWaitsAtOnce) {
    Dispatch d;
    d.links.serialOpen = 1;
    EXPECT_EQ(d.Feed("@ 09 01 #"),
              (Calls{"routing.NoteSetSuccess", "edid.NoteSetSuccess", "routing.EndWait",
                     "edid.EndWait", "log 2 Set success!"}));
}

// The two bytes form one number, high byte first: 12 34 becomes 0x1234. The new value has to be
// stored when the request goes out, or the repeated stamp would ask again. ff fe checks that the
// bytes are joined without a sign, giving 0xfffe.
TEST(ReplyDispatcher, ChangeStampRequestsTheFullStateOnlyWhenItChanges) {
    Dispatch d;
    EXPECT_EQ(d.Feed("@ 52 00 00 #"), Calls{});  // equal to the start value
    EXPECT_EQ(d.Feed("@ 52 12 34 #"), Calls{"net.RequestFullStateUdp"});
    EXPECT_EQ(d.device.changeStamp, 0x1234);
    EXPECT_EQ(d.Feed("@ 52 12 34 #"), Calls{});
    EXPECT_EQ(d.Feed("@ 52 ff fe #"), Calls{"net.RequestFullStateUdp"});
    EXPECT_EQ(d.device.changeStamp, 0xfffe);
}

// The second reply brings one value where eight are expected. The seven others must become 0 and
// not keep 2 to 7 from the reply before, so handlers can read a fixed number of bytes without
// asking how many arrived.
TEST(ReplyDispatcher, MissingPayloadReadsAsZeroAfterALongerReply) {
    Dispatch d;
    d.Feed("@ 04 01 02 03 04 05 06 07 07 #");
    d.Feed("@ 04 05 #");
    EXPECT_EQ(d.device.routing, (std::array<int, 8>{5, 0, 0, 0, 0, 0, 0, 0}));
}

}  // namespace
