// The headless device session against switcher-sim: on a pseudo-terminal through the port map
// and by its device path, and over UDP on loopback.
#include "headless/DeviceSession.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "common/serial/PortMap.h"
#include "tests/support/FreePort.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TempDir.h"

namespace {

// Drives a DeviceSession against a simulator process and compares the result of each command, the
// session's mirror of the device and what the simulator prints. The start helpers launch the
// simulator, wait for its "ready" and only then open the session, since the link has to exist
// first. Commands go through RunToEnd one at a time, so a step sees the effects of the one before.
// Faults switched on in the simulator make it silent, untruthful or lossy. Tests that need other
// hooks build their own session, because hooks are handed over at construction.
constexpr unsigned kCom = 9;

class SessionTest : public ::testing::Test {
protected:
    // The port map looks under XDG_CONFIG_HOME, so a temporary folder keeps COM9 apart from the
    // port entries of whoever runs the tests. The session member already exists by now but opens
    // its link only later, in Open.
    void SetUp() override { setenv("XDG_CONFIG_HOME", config.Root().c_str(), 1); }

    // switcher-sim on COM kCom with `extra` options; the session opened on it.
    void StartSerial(std::vector<std::string> extra = {}) {
        // The base options go in front, so {"--name", "Lobby"} becomes --com 9 --stdin --name
        // Lobby.
        extra.insert(extra.begin(), {"--com", std::to_string(kCom), "--stdin"});
        sim.emplace(extra, config.Root());
        ASSERT_TRUE(sim->WaitFor("ready")) << sim->Output();
        Open("COM" + std::to_string(kCom));
    }

    // switcher-sim on UDP port `port` of 127.0.0.1 (a free one when empty); the session opened
    // on it.
    void StartUdp(std::vector<std::string> extra = {}, std::string port = {}) {
        if (port.empty()) {
            port = std::to_string(FreeLoopbackPort());
        }
        // Kept so that a test can start a second simulator on the port the session is still using.
        udpPort = port;
        extra.insert(extra.begin(), {"--udp", "127.0.0.1", "--udp-port", port, "--stdin"});
        sim.emplace(extra, config.Root());
        ASSERT_TRUE(sim->WaitFor("ready")) << sim->Output();
        Open("udp:127.0.0.1:" + port);
    }

    void Open(const std::string& text) {
        std::string error;
        const auto link = LinkAddress::Parse(text, error);
        ASSERT_TRUE(link) << error;
        ASSERT_TRUE(session.Open(*link, error)) << error;
    }

    // `start` is given the completion callback and must pass it to exactly the command under test;
    // the Result that reaches the callback is what comes back here.
    DeviceSession::Result Run(const std::function<void(DeviceSession::Done)>& start) {
        return session.RunToEnd(start);
    }

    // The simulator's settings as its console prints them.
    std::string SimState() {
        sim->Command("state");
        EXPECT_TRUE(sim->WaitFor("change stamp")) << sim->Output();
        const std::string out = sim->Output();
        // The output can hold several listings when a test asks more than once, so the last
        // "routing:" marks the newest. Without that word substr throws std::out_of_range and the
        // test fails.
        return out.substr(out.rfind("routing:"));
    }

    // The order of these members matters: they are destroyed from the last to the first, so the
    // session goes before the status lines its hook writes to, before the simulator at the other
    // end of its link and before the folder with the port entries.
    TempDir config;
    std::string udpPort;
    std::optional<SimProcess> sim;
    std::vector<std::string> statusLines;
    DeviceSession session{[this] {
        DeviceSession::Hooks hooks;
        hooks.status = [this](const std::string& t) { statusLines.push_back(t); };
        return hooks;
    }()};
};

TEST_F(SessionTest, ReadState_OverSerial_MirrorsTheWholeDevice) {
    StartSerial({"--name", "Lobby"});
    const auto r = Run([&](auto done) { session.ReadState(done); });
    ASSERT_TRUE(r.ok) << r.text;
    const DeviceState& s = session.State();
    // The mirror counts inputs from 0, so the simulator's initial routing, input 1 on output 1 and
    // so on, reads 0 to 7.
    EXPECT_EQ(s.routing, (std::array<int, 8>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(s.edid[4].mode, 1);
    EXPECT_EQ(s.edid[4].options, 0x02);
    EXPECT_EQ(DeviceNameText(s.deviceName), "Lobby");
    EXPECT_EQ(s.netRecord[0], 0x02);
    EXPECT_EQ(s.netRecord[5], 0x01);
    EXPECT_EQ(session.DebugOn(), std::optional<bool>(true)) << "the simulator starts with 0, on";
    EXPECT_TRUE(sim->WaitFor("<- @ R 40 #")) << "the IP record is read after the full state";
}

TEST_F(SessionTest, Commands_OverSerial_ChangeTheDeviceAndAreConfirmed) {
    StartSerial();
    // The input comes first, then the output: 3, 6 shows up below as out6<-in3.
    auto r = Run([&](auto done) { session.Route(3, 6, done); });
    EXPECT_TRUE(r.ok) << r.text;
    r = Run([&](auto done) { session.WriteEdid(5, {2, 0xa8}, done); });
    EXPECT_TRUE(r.ok) << r.text;
    r = Run([&](auto done) { session.WriteName("Stage", done); });
    EXPECT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.text, "Set success!, confirmed by reading it back");
    r = Run([&](auto done) { session.Power(false, done); });
    EXPECT_TRUE(r.ok) << r.text;
    r = Run([&](auto done) { session.Debug(false, done); });
    EXPECT_TRUE(r.ok) << r.text;
    const std::string state = SimState();
    EXPECT_NE(state.find("out6<-in3"), std::string::npos) << state;
    EXPECT_NE(state.find("in5=2/a8"), std::string::npos) << state;
    // The device keeps the name padded with blanks to 16 characters, here Stage and 11 blanks;
    // DeviceNameText gives it without them.
    EXPECT_NE(state.find("name: \"Stage           \""), std::string::npos) << state;
    // The debug value runs against the command: Debug(false) leaves 1, while Power(false) leaves
    // 0.
    EXPECT_NE(state.find("debug 1, power 0"), std::string::npos) << state;

    // Output 0 stands for all outputs, so one command moves all eight to input 2.
    r = Run([&](auto done) { session.Route(2, 0, done); });
    EXPECT_TRUE(r.ok) << r.text;
    EXPECT_NE(SimState().find("out1<-in2 out2<-in2 out3<-in2 out4<-in2 out5<-in2 out6<-in2 "
                              "out7<-in2 out8<-in2"),
              std::string::npos);
}

TEST_F(SessionTest, ResetAndDefaults_AskFirst_AndSendNothingWhenTheAnswerIsNo) {
    StartSerial();
    std::vector<std::string> questions;
    bool answer = false;
    // The callback reads `answer` by reference, so changing the variable later changes the reply
    // without setting a new callback.
    session.SetConfirmation([&](const std::string& q) {
        questions.push_back(q);
        return answer;
    });
    auto r = Run([&](auto done) { session.Reset(done); });
    EXPECT_FALSE(r.ok);
    answer = true;
    r = Run([&](auto done) { session.Defaults(done); });
    EXPECT_TRUE(r.ok) << r.text;
    EXPECT_EQ(questions,
              (std::vector<std::string>{"System will restart,are you sure?",
                                        "System will set default setting,are you sure?"}));
    // Waiting for the frame of the accepted command first makes the next check meaningful: a reset
    // frame would have been sent earlier and so would be in the output by now.
    EXPECT_TRUE(sim->WaitFor("<- @ T 51 #")) << sim->Output();
    EXPECT_FALSE(sim->Said("@ T 50 #"));
}

TEST_F(SessionTest, SilentDevice_FailsEveryWaitAfterTheTimeout) {
    StartSerial({"--fault", "silent"});
    session.SetReplyTimeout(300);
    auto r = Run([&](auto done) { session.Route(1, 2, done); });
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, "Set Fail! Waiting time out!");
    r = Run([&](auto done) { session.ReadState(done); });
    EXPECT_FALSE(r.ok);
    r = Run([&](auto done) { session.WriteEdid(1, {0, 0}, done); });
    EXPECT_FALSE(r.ok);
    // The writes that the device does not confirm are checked by reading back, or by the device
    // answering again; power off goes out only to a device that answers.
    const std::pair<const char*, std::function<void(DeviceSession::Done)>> unconfirmed[] = {
        {"name", [&](auto done) { session.WriteName("Stage", done); }},
        {"debug", [&](auto done) { session.Debug(false, done); }},
        {"IP record",
         [&](auto done) {
             session.WriteNetRecord({{}, {}, {}, true}, done);
         }},
        {"reset", [&](auto done) { session.Reset(done); }},
        {"defaults", [&](auto done) { session.Defaults(done); }},
        {"power on", [&](auto done) { session.Power(true, done); }},
        {"power off", [&](auto done) { session.Power(false, done); }},
    };
    for (const auto& [what, start] : unconfirmed) {
        r = Run(start);
        EXPECT_FALSE(r.ok) << what << ": " << r.text;
    }
    // With no confirmation callback set the reset goes out unasked, and it fails only because
    // nothing answers afterwards.
    EXPECT_TRUE(sim->Said("<- @ T 50 #")) << sim->Output();
    EXPECT_FALSE(sim->Said("<- @ T 0f 00 #")) << "power off was not sent to a silent device";
}

TEST_F(SessionTest, LyingDevice_AnswerForSomethingElse_IsNoConfirmationNorAnswer) {
    struct Case {
        // The name of the simulator fault that is switched on for this case.
        const char* fault;
        std::function<void(DeviceSession::Done)> start;
        const char* answered;  // what the device sent instead
    };
    // Route(3, 6) meets both kinds of false answer. Under "wrong" the reply carries 13 with a
    // value that would fit, 02 for input 3 counted from 0; under "range" it carries 12 with ff,
    // which is no input. Entries ending in a blank match only the start of the reply.
    const Case cases[] = {
        {"wrong", [&](auto done) { session.Route(3, 6, done); }, "@ 13 02 #"},
        {"range", [&](auto done) { session.Route(3, 6, done); }, "@ 12 ff #"},
        {"wrong", [&](auto done) { session.ReadEdid(3, done); }, "@ 08 "},
        {"range",
         [&](auto done) {
             session.WriteEdid(3, {1, 0x02}, done);
         },
         "@ 07 ff ff #"},
        {"wrong", [&](auto done) { session.ReadName(done); }, "@ 21 "},
    };
    // Serial runs first. The second round replaces the simulator and opens the same session again,
    // which is why each round ends with Close.
    for (const bool udp : {false, true}) {
        udp ? StartUdp() : StartSerial();
        session.SetReplyTimeout(300);
        const char* link = udp ? "udp" : "serial";
        for (const auto& c : cases) {
            ASSERT_TRUE(sim->Fault(std::string(c.fault) + " on")) << sim->Output();
            const auto r = Run(c.start);
            // Switched off before the result is judged, so that no fault carries over into the
            // next case or the honest command after the loop.
            ASSERT_TRUE(sim->Fault("off")) << sim->Output();
            EXPECT_FALSE(r.ok) << link << ", " << c.fault << ": " << r.text;
            EXPECT_NE(r.text.find(c.answered), std::string::npos) << link << ": " << r.text;
        }
        // A session that refused every answer would pass all the cases above; this command rules
        // that out.
        const auto r = Run([&](auto done) { session.Route(3, 6, done); });
        EXPECT_TRUE(r.ok) << link << ": an honest answer still confirms: " << r.text;
        session.Close();
    }
}

TEST_F(SessionTest, OverUdp_ADeviceThatVanishes_IsUnansweredUntilItComesBack) {
    StartUdp();
    session.SetReplyTimeout(300);
    ASSERT_TRUE(Run([&](auto done) { session.ReadState(done); }).ok);
    sim->Terminate();  // the system now answers the session's datagrams with "port unreachable"
    // Two attempts, because the system may report an unreachable port only on a later socket call:
    // the second read can meet the error caused by the first one's datagram. Both must count as
    // unanswered.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto r = Run([&](auto done) { session.ReadName(done); });
        EXPECT_FALSE(r.ok) << r.text;
        EXPECT_TRUE(r.unanswered) << r.text;
    }
    sim.reset();
    // The session is not opened again. The new name shows that the reply comes from this simulator
    // and not from the mirror's earlier state.
    sim.emplace(std::vector<std::string>{"--udp", "127.0.0.1", "--udp-port", udpPort, "--stdin",
                                         "--name", "Back"},
                config.Root());
    ASSERT_TRUE(sim->WaitFor("ready")) << sim->Output();
    const auto r = Run([&](auto done) { session.ReadName(done); });
    EXPECT_TRUE(r.ok) << "the same socket reaches the device again: " << r.text;
    EXPECT_EQ(DeviceNameText(session.State().deviceName), "Back");
}

TEST_F(SessionTest, PortThatCannotBeSetUp_DoesNotOpenAndSaysSoPlainly) {
    // /dev/null can be opened but is no terminal, so the failure comes from setting the line up,
    // not from opening it.
    std::string error;
    EXPECT_FALSE(session.Open(*LinkAddress::Parse("/dev/null", error), error));
    EXPECT_EQ(error,
              "/dev/null cannot be set up as a serial port: Inappropriate ioctl for device.");
    EXPECT_FALSE(session.IsOpen());
    // The message is built only when the check fails, so front() is not called on an empty vector.
    EXPECT_TRUE(statusLines.empty()) << "no box text: " << statusLines.front();
}

TEST_F(SessionTest, DevicePath_OpensThePortDirectly_AndAnUnknownPortSaysWhy) {
    StartSerial();
    const auto path = portmap::DevicePath(kCom);
    ASSERT_TRUE(path);
    // The port is held by one session at a time, as the attempt with `other` shows below, so it
    // has to be released before it is opened by path.
    session.Close();
    Open(*path);
    const auto r = Run([&](auto done) { session.ReadName(done); });
    EXPECT_TRUE(r.ok) << r.text;
    EXPECT_EQ(DeviceNameText(session.State().deviceName), "Matrix-Sim");

    std::string error;
    DeviceSession other;
    EXPECT_FALSE(other.Open(*LinkAddress::Parse(*path, error), error)) << "held by the session";
    EXPECT_NE(error.find(*path), std::string::npos) << error;
    // Nothing made an entry for COM29 in the temporary folder, so the reason must name the COM
    // port itself.
    EXPECT_FALSE(other.Open(*LinkAddress::Parse("COM29", error), error));
    EXPECT_NE(error.find("COM29"), std::string::npos) << error;
}

TEST_F(SessionTest, OverUdp_ReadsWritesTheIpRecordAndAcknowledgesAfterTheReleaseDelay) {
    StartUdp({"--ack", "09"});
    auto r = Run([&](auto done) { session.ReadState(done); });
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(session.State().netRecord[6], 127);
    r = Run([&](auto done) { session.Route(4, 1, done); });
    EXPECT_TRUE(r.ok) << r.text;
    DeviceSession::NetworkChange change;
    change.mask = 0xFFFF0000u;
    change.dhcp = true;
    r = Run([&](auto done) { session.WriteNetRecord(change, done); });
    EXPECT_TRUE(r.ok) << r.text;
    const std::string state = SimState();
    EXPECT_NE(state.find("out1<-in4"), std::string::npos) << state;
    EXPECT_NE(state.find("ip 127.0.0.1 mask 255.255.0.0 router 127.0.0.1 dhcp 1"),
              std::string::npos)
        << state;
}

TEST_F(SessionTest, ChangeStampPoll_ReadsTheStateAgainWhenTheDeviceChanges) {
    int changes = 0;
    DeviceSession::Hooks hooks;
    hooks.stateChanged = [&] { ++changes; };
    DeviceSession polled{hooks};
    const std::string port = std::to_string(FreeLoopbackPort());
    sim.emplace(std::vector<std::string>{"--udp", "127.0.0.1", "--udp-port", port, "--stdin"},
                config.Root());
    ASSERT_TRUE(sim->WaitFor("ready"));
    std::string error;
    ASSERT_TRUE(polled.Open(*LinkAddress::Parse("udp:127.0.0.1:" + port, error), error));
    // The first stamp differs from the mirror's 0 unless the device reports 0: the windows'
    // rule reads the state once more then.
    auto r = polled.RunToEnd([&](auto done) { polled.PollChangeStamp(done); });
    ASSERT_TRUE(r.ok) << r.text;
    // Queued behind any state read that the first poll started, so when it returns that read is
    // over and its notice is already in `before`.
    polled.RunToEnd([&](auto done) { polled.ReadName(done); });
    const int before = changes;
    sim->Command("name Stage");
    // Polling before the simulator has taken the new name could still find the old stamp.
    ASSERT_TRUE(sim->WaitFor("front panel: name"));
    r = polled.RunToEnd([&](auto done) { polled.PollChangeStamp(done); });
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.text, "changed");
    r = polled.RunToEnd([&](auto done) { polled.ReadName(done); });  // queued after the re-read
    // The poll, the state read it starts and the name read together give a single notice.
    EXPECT_EQ(changes, before + 1);
    EXPECT_EQ(DeviceNameText(polled.State().deviceName), "Stage");
    r = polled.RunToEnd([&](auto done) { polled.PollChangeStamp(done); });
    EXPECT_EQ(r.text, "") << "unchanged stamp";
}

TEST_F(SessionTest, OverUdp_LostAnswersAreAskedAgain_SoEveryCommandCompletes) {
    StartUdp({"--fault", "drop=20"});  // 5 % of the answers lost
    session.SetReplyTimeout(2000);
    for (int i = 0; i < 100; ++i) {
        // Steps through all 64 pairs of input and output before repeating: i = 10 gives input 3
        // and output 2. Each tenth command reads an EDID instead, so i = 9 reads that of input 2.
        const int input = i % 8 + 1;
        const int output = i / 8 % 8 + 1;
        const auto r = i % 10 == 9 ? Run([&](auto done) { session.ReadEdid(input, done); })
                                   : Run([&](auto done) { session.Route(input, output, done); });
        ASSERT_TRUE(r.ok) << "command " << i << ": " << r.text;
    }
    // Proves that answers really were lost; otherwise the loop would pass without a single repeat.
    EXPECT_TRUE(sim->Said("dropped")) << sim->Output();
}

TEST_F(SessionTest, OverUdp_PollsMarkTheDeviceSilentOnlyAfterSeveralInARow) {
    std::vector<bool> changes;
    DeviceSession::Hooks hooks;
    hooks.answering = [&](bool answering) { changes.push_back(answering); };
    DeviceSession polled{hooks};
    const std::string port = std::to_string(FreeLoopbackPort());
    sim.emplace(std::vector<std::string>{"--udp", "127.0.0.1", "--udp-port", port, "--stdin",
                                         "--fault", "silent"},
                config.Root());
    ASSERT_TRUE(sim->WaitFor("ready"));
    std::string error;
    ASSERT_TRUE(polled.Open(*LinkAddress::Parse("udp:127.0.0.1:" + port, error), error));
    polled.SetReplyTimeout(200);
    // Stops one poll short of the limit: were it 3, polls 1 and 2 would fail here without a notice
    // and the third, after the loop, would bring it.
    for (int poll = 1; poll < DeviceSession::kUdpMissedPolls; ++poll) {
        EXPECT_FALSE(polled.RunToEnd([&](auto done) { polled.PollChangeStamp(done); }).ok);
        EXPECT_TRUE(changes.empty()) << "after poll " << poll;
    }
    EXPECT_FALSE(polled.RunToEnd([&](auto done) { polled.PollChangeStamp(done); }).ok);
    EXPECT_EQ(changes, std::vector<bool>{false});
    ASSERT_TRUE(sim->Fault("off"));
    // One answered poll is enough to mark the device as answering again, and the hook reports
    // changes only, so the list holds one false and one true.
    EXPECT_TRUE(polled.RunToEnd([&](auto done) { polled.PollChangeStamp(done); }).ok);
    EXPECT_EQ(changes, (std::vector<bool>{false, true}));
}

}  // namespace
