// switcher-sim on UDP port 5000: on loopback addresses of the test's own (never 127.0.0.1, where
// the demonstration's device may answer), and in a network namespace of the test's own for the
// broadcast search.

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

#include "tests/sim/SimHarness.h"
#include "tests/support/PrivateLoopback.h"

namespace {

using namespace simtest;

std::string NameOf(const std::vector<int>& nameReply) {
    std::string name;
    for (std::size_t i = 1; i < nameReply.size() && nameReply[i] != 0; ++i) {
        name += static_cast<char>(nameReply[i]);
    }
    return name;
}

TEST(SimOnUdp, TwoDevicesOnLoopback_EachAnswersTheSenderFromItsOwnAddress) {
    TempDir dir;
    const std::string eastAddress = PrivateLoopback(0);
    const std::string westAddress = PrivateLoopback(1);
    SimProcess east({"--udp", eastAddress, "--name", "East"}, dir.Root());
    SimProcess west({"--udp", westAddress, "--name", "West"}, dir.Root());
    ASSERT_TRUE(east.WaitFor("ready")) << east.Output();
    ASSERT_TRUE(west.WaitFor("ready")) << west.Output();
    UdpPeer program;
    for (const auto& [address, name] : {std::pair{eastAddress, "East"}, {westAddress, "West"}}) {
        program.SendTo(address, 5000, "@ R 20 #");
        const auto reply = program.Receive();
        ASSERT_TRUE(reply) << address;
        EXPECT_EQ(reply->from, address + ":5000");
        const std::vector<int> bytes = Decode(reply->text);
        ASSERT_EQ(bytes.size(), 17U);
        EXPECT_EQ(NameOf(bytes), name);
    }
}

TEST(SimOnUdp, ChangeStamp_MovesWhenTheFrontPanelChangesASetting) {
    TempDir dir;
    const std::string device = PrivateLoopback();
    SimProcess sim({"--udp", device}, dir.Root());
    ASSERT_TRUE(sim.WaitFor("ready"));
    UdpPeer program;
    const auto poll = [&program, &device] {
        program.SendTo(device, 5000, "@ R 52 #");
        const auto reply = program.Receive();
        return reply ? Decode(reply->text) : std::vector<int>{};
    };
    const std::vector<int> first = poll();
    ASSERT_EQ(first.size(), 3U);
    EXPECT_EQ(poll(), first) << "no change, same stamp";
    sim.Command("name Stage");
    ASSERT_TRUE(sim.WaitFor("front panel: name"));
    EXPECT_NE(poll(), first);
    program.SendTo(device, 5000, "@ R 0e #");
    const auto full = program.Receive();
    ASSERT_TRUE(full);
    const std::vector<int> s = Decode(full->text);
    ASSERT_EQ(s.size(), 41U);
    EXPECT_EQ(std::string(s.begin() + 25, s.begin() + 30), "Stage");
}

// Over the network every firmware line is a datagram of its own, and the program keeps polling
// the change stamp meanwhile. Without an end record the upload ends on silence.
TEST(SimOnUdp, Upload_TakesOneLinePerDatagramBetweenPollsAndEndsOnSilence) {
    TempDir dir;
    const std::string received = dir.Path("received.hex");
    const std::string device = PrivateLoopback();
    SimProcess sim({"--udp", device, "--upload-idle", "300", "--received", received}, dir.Root());
    ASSERT_TRUE(sim.WaitFor("ready"));
    UdpPeer program;
    const std::vector<std::string> lines{":0400000001020304F2\n", ":0400040005060708DE\n"};
    program.SendTo(device, 5000, "@ T 53  00 #");
    for (const std::string& line : lines) {
        const auto request = program.Receive();
        ASSERT_TRUE(request);
        EXPECT_EQ(Decode(request->text), (std::vector<int>{0x53, 2}));
        program.SendTo(device, 5000, "@ R 52 #");
        const auto stamp = program.Receive();
        ASSERT_TRUE(stamp);
        EXPECT_EQ(Decode(stamp->text).at(0), 0x52);
        program.SendTo(device, 5000, line);
    }
    // The request for a third line goes unanswered, as from a program whose file has ended.
    ASSERT_TRUE(sim.WaitFor("upload ended (silence): 2 lines"));
    ASSERT_TRUE(sim.WaitFor("received lines written"));
    std::ifstream in(received, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    EXPECT_EQ(content.str(), lines[0] + lines[1]);
}

// Runs in a child process with a network namespace of its own: a veth pair, the searching
// program on one end, two devices on the other. Returns a failure text, empty on success.
std::string SearchInOwnNamespace() {
    if (unshare(CLONE_NEWNET) != 0) {
        return "unshare(CLONE_NEWNET) failed";
    }
    const char* setup =
        "ip link set lo up && ip link add sv0 type veth peer name sv1 && "
        "ip addr add 10.77.0.1/24 dev sv0 && ip addr add 10.77.0.2/24 dev sv1 && "
        "ip addr add 10.77.0.3/24 dev sv1 && ip link set sv0 up && ip link set sv1 up";
    if (std::system(setup) != 0) {
        return "network set-up failed";
    }
    TempDir dir;
    SimProcess east({"--udp", "10.77.0.2", "--name", "East"}, dir.Root());
    SimProcess west({"--udp", "10.77.0.3", "--name", "West"}, dir.Root());
    if (!east.WaitFor("ready") || !west.WaitFor("ready")) {
        return "sims did not start: " + east.Output() + west.Output();
    }
    UdpPeer program("10.77.0.1");
    program.SendTo("255.255.255.255", 5000, "@ R 20 #");
    // Within one namespace a broadcast may also be delivered locally: count each device once.
    std::set<std::string> answers;
    while (answers.size() < 2) {
        const auto reply = program.Receive();
        if (!reply) {
            return "only " + std::to_string(answers.size()) + " devices answered";
        }
        answers.insert(reply->from + " " + NameOf(Decode(reply->text)));
    }
    const std::set<std::string> expected{"10.77.0.2:5000 East", "10.77.0.3:5000 West"};
    return answers == expected ? "" : "unexpected answers: " + *answers.begin();
}

// The loss fault loses requests and answers at random, and the same seed loses the same ones.
TEST(SimOnUdp, LossFault_LosesRequestsAndAnswersAlikeForTheSameSeed) {
    TempDir dir;
    const auto answered = [&dir](unsigned n, const char* seed) {
        const std::string device = PrivateLoopback(n);
        SimProcess sim({"--udp", device, "--fault", "loss=40", "--seed", seed}, dir.Root());
        EXPECT_TRUE(sim.WaitFor("ready")) << sim.Output();
        UdpPeer program;
        std::string pattern;
        for (int i = 0; i < 16; ++i) {
            program.SendTo(device, 5000, "@ R 52 #");
            pattern += program.Receive(200ms) ? '+' : '-';
        }
        EXPECT_TRUE(sim.Said("lost request @ R 52 #")) << sim.Output();
        EXPECT_TRUE(sim.Said("lost answer @ 52")) << sim.Output();
        return pattern;
    };
    const std::string first = answered(0, "7");
    EXPECT_NE(first.find('+'), std::string::npos) << first;
    EXPECT_NE(first.find('-'), std::string::npos) << first;
    EXPECT_EQ(answered(1, "7"), first);
    EXPECT_NE(answered(2, "8"), first);
}

TEST(SimOnUdp, BroadcastSearch_EveryDeviceAnswersWithItsName) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to make a network namespace for the broadcast";
    }
    int channel[2];
    ASSERT_EQ(pipe(channel), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(channel[0]);
        const std::string failure = SearchInOwnNamespace();
        const ssize_t written = write(channel[1], failure.data(), failure.size());
        _exit(failure.empty() && written == 0 ? 0 : 1);
    }
    close(channel[1]);
    std::string failure;
    char buf[512];
    ssize_t n = 0;
    while ((n = read(channel[0], buf, sizeof buf)) > 0) {
        failure.append(buf, static_cast<std::size_t>(n));
    }
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(failure, "");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
