// The programs' own serial driver and frame parser against switcher-sim: what Lumarix does when
// it connects (the full state) and when the device challenges it.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "common/protocol/FrameParser.h"
#include "common/protocol/Handshake.h"
#include "common/serial/CSerialLink.h"
#include "control/main/DeviceState.h"
#include "tests/sim/SimHarness.h"
#include "tests/support/ManualUiThread.h"

namespace {

using namespace simtest;

// The owner window's part: every byte through the parser; a full state fills the mirror, a
// challenge is answered at once.
class Owner : public ISerialOwner {
public:
    explicit Owner(CSerialLink& link) : link_(link) {}

    void OnReceivedChar(int ch, unsigned) override { parser_.FeedChar(ch); }
    void OnPortError(const std::string& text) override { errors.push_back(text); }

    DeviceState state;
    int fullStates = 0;
    int answers = 0;
    std::vector<std::string> errors;

private:
    void Dispatch(const ReplyBuffer& b) {
        if (b[0] == 0x0e) {
            for (int i = 0; i < 8; ++i) {
                state.routing[i] = b[1 + 3 * i];
                state.edid[i] = {b[2 + 3 * i], b[3 + 3 * i]};
            }
            for (int i = 0; i < 16; ++i) {
                state.deviceName[i] = static_cast<std::uint8_t>(b[25 + i]);
            }
            ++fullStates;
        } else if (b[0] == 0x60 && b[1] == 1) {
            HandshakeBytes c{};
            for (int i = 0; i < 5; ++i) {
                c[i] = static_cast<std::uint8_t>(b[2 + i]);
            }
            const HandshakeBytes a = HandshakeAnswer(c);
            char frame[32];
            std::snprintf(frame, sizeof frame, "@ T 6001 %02x%02x%02x%02x%02x #", a[0], a[1], a[2],
                          a[3], a[4]);
            link_.SendText(frame);
            ++answers;
        }
    }

    CSerialLink& link_;
    FrameParser parser_{[this](const ReplyBuffer& b) { Dispatch(b); }};
};

TEST(SimThroughSerialLink, ConnectAndChallenge_FullStateFillsTheMirrorAndTheAnswerPasses) {
    TempDir dir;
    SimProcess sim({"--com", "4", "--name", "Studio A"}, dir.Path());
    ASSERT_TRUE(sim.WaitFor("ready"));
    sim.Command("route 3 7");
    ASSERT_TRUE(sim.WaitFor("front panel"));
    setenv("XDG_CONFIG_HOME", dir.Path().c_str(), 1);

    ManualUiThread ui;
    CSerialLink link(ui);
    Owner owner(link);
    ASSERT_TRUE(link.Open(&owner, 4)) << link.LastOpenError();
    ASSERT_TRUE(link.StartMonitor());
    link.SendText("@ R 0e #");
    ASSERT_TRUE(ui.RunUntil([&] { return owner.fullStates == 1; }, Patience));
    EXPECT_EQ(owner.state.routing[2], 6);
    EXPECT_EQ(owner.state.routing[7], 7);
    EXPECT_EQ(owner.state.edid[0].mode, 1);
    EXPECT_EQ(std::string(owner.state.deviceName.begin(), owner.state.deviceName.begin() + 8),
              "Studio A");

    sim.Command("challenge");
    ASSERT_TRUE(ui.RunUntil([&] { return owner.answers == 1; }, Patience));
    EXPECT_TRUE(sim.WaitFor("handshake answer")) << sim.Output();
    EXPECT_TRUE(sim.WaitFor(" ok")) << sim.Output();
    link.Close();
    EXPECT_TRUE(owner.errors.empty());
}

}  // namespace
