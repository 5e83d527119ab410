// The programs' own serial driver, parser and dispatcher against switcher-sim: the full state
// that Lumarix asks for when it connects, and the device's challenge.

#include <gtest/gtest.h>

#include <cstdlib>

#include "common/protocol/FrameParser.h"
#include "common/protocol/Handshake.h"
#include "common/protocol/RequestFrames.h"
#include "common/serial/CSerialLink.h"
#include "control/main/ReplyDispatcher.h"
#include "tests/sim/SimHarness.h"
#include "tests/support/ManualUiThread.h"
#include "tests/support/QuietPages.h"

namespace {

using namespace simtest;

// The owner window's part: every byte through the parser into the program's own dispatcher,
// whose pages do nothing here; a challenge is answered at once with the program's own frame.
class Owner : public ISerialOwner, IStatusLog, IMainDialogOps {
public:
    explicit Owner(CSerialLink& link) : link_(link) {}

    void OnReceivedChar(int ch, unsigned) override { parser_.FeedChar(ch); }
    void OnPortError(const std::string& text) override { errors.push_back(text); }

    DeviceState state;
    std::vector<std::string> logged;
    int answers = 0;
    std::vector<std::string> errors;

private:
    void LogMessage(const std::string& text, int) override { logged.push_back(text); }
    void ShowDeviceName() override {}
    void AnswerChallenge() override {
        const HandshakeBytes a = HandshakeAnswer(state.challenge);
        link_.SendText(
            BuildRequest<RequestKind::HandshakeAnswer>(0x60, 0x01, a[0], a[1], a[2], a[3], a[4]));
        ++answers;
    }

    CSerialLink& link_;
    LinkState links_{};
    QuietPages pages_;
    ReplyDispatcher dispatcher_{state, links_, *this, *this, pages_.Pages()};
    FrameParser parser_{[this](const ReplyBuffer& b) { dispatcher_.DispatchReply(b); }};
};

TEST(SimThroughSerialLink, ConnectAndChallenge_FullStateFillsTheMirrorAndTheAnswerPasses) {
    TempDir dir;
    SimProcess sim({"--com", "4", "--name", "Studio A"}, dir.Root());
    ASSERT_TRUE(sim.WaitFor("ready"));
    sim.Command("route 3 7");
    ASSERT_TRUE(sim.WaitFor("front panel"));
    setenv("XDG_CONFIG_HOME", dir.Root().c_str(), 1);

    ManualUiThread ui;
    CSerialLink link(ui);
    Owner owner(link);
    ASSERT_TRUE(link.Open(&owner, 4)) << link.LastOpenError();
    ASSERT_TRUE(link.StartMonitor());
    link.SendText("@ R 0e #");
    ASSERT_TRUE(ui.RunUntil([&] { return !owner.logged.empty(); }, kPatience));
    EXPECT_EQ(owner.logged.front(), "Load All config data success!");
    EXPECT_EQ(owner.state.routing[2], 6);
    EXPECT_EQ(owner.state.routing[7], 7);
    EXPECT_EQ(owner.state.edid[0].mode, 1);
    EXPECT_EQ(std::string(owner.state.deviceName.begin(), owner.state.deviceName.begin() + 8),
              "Studio A");

    sim.Command("challenge");
    ASSERT_TRUE(ui.RunUntil([&] { return owner.answers == 1; }, kPatience));
    EXPECT_TRUE(sim.WaitFor("handshake answer")) << sim.Output();
    EXPECT_TRUE(sim.WaitFor(" ok")) << sim.Output();
    link.Close();
    EXPECT_TRUE(owner.errors.empty());
}

}  // namespace
