// switcher-sim over its pseudo-terminal, driven by a scripted peer as the programs drive it.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/firmware/TestFirmware.h"
#include "common/protocol/FrameParser.h"
#include "common/protocol/Handshake.h"
#include "common/protocol/RequestFrames.h"
#include "common/serial/PortMap.h"
#include "tests/sim/SimHarness.h"
#include "tests/support/Pty.h"

namespace {

using namespace simtest;

// Binary mode keeps line feeds as they are, since the upload tests compare the whole file byte for
// byte. A file that can't be opened reads as an empty string, so a comparison with expected lines
// fails.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The lines of a valid test firmware file, each with its line feed.
std::vector<std::string> FirmwareLines(std::uint32_t count) {
    std::vector<std::string> lines;
    std::istringstream text(MakeTestFirmware(count));
    for (std::string line; std::getline(text, line);) {
        // getline drops the line feed, so it is put back: the upload tests send an element as it
        // stands and compare the joined elements with the file the sim wrote.
        lines.push_back(line + "\n");
    }
    return lines;
}

// The answer that the control program (0x60) or the loader (0x90) builds for a challenge frame.
template <RequestKind Kind>
std::string AnswerFrame(const std::vector<int>& challengeFrame) {
    // A challenge frame decodes to its code, 0x01 and then the challenge bytes, which is why the
    // copy starts at index 2. A frame that is too short makes at() throw, which fails the test.
    HandshakeBytes c{};
    for (std::size_t i = 0; i < c.size(); ++i) {
        c[i] = static_cast<std::uint8_t>(challengeFrame.at(2 + i));
    }
    const HandshakeBytes a = HandshakeAnswer(c);
    // The code byte is taken from the challenge itself, so a 0x60 challenge gets a 0x60 answer and
    // a 0x90 one a 0x90 answer. The caller still has to choose the Kind that goes with it.
    return BuildRequest<Kind>(challengeFrame.at(0), 0x01, a[0], a[1], a[2], a[3], a[4]);
}

// Runs one sim as COM1 under a temporary directory and talks to it from the other end of its
// terminal. Requests go through peer_, front-panel commands through the sim's console, and the
// sim's trace tells a test when a step has happened. A test calls Start before it uses sim_ or
// peer_.
class SimOnPty : public ::testing::Test {
protected:
    // The peer is opened after "ready" because it finds the terminal through the COM1 entry that
    // the sim makes. The function returns void because ASSERT_TRUE requires it.
    void Start(std::vector<std::string> args) {
        args.insert(args.begin(), {"--com", "1"});
        sim_.emplace(args, dir_.Root());
        ASSERT_TRUE(sim_->WaitFor("ready")) << sim_->Output();
        peer_.emplace(ComPath(dir_.Root(), 1));
    }

    // Sends one request and takes the next frame as its answer, so a frame left unread from an
    // earlier step would be mistaken for it. With no frame the result is empty, and a caller's
    // at(0) then throws.
    std::vector<int> Ask(const std::string& request) {
        peer_->Send(request);
        const auto frame = peer_->NextFrame();
        return frame ? Decode(*frame) : std::vector<int>{};
    }

    std::string Received() const { return dir_.Path("received.hex"); }

    // Members are destroyed in reverse order: the peer first, then the sim, and last the directory
    // that both depend on.
    TempDir dir_;
    std::optional<SimProcess> sim_;
    std::optional<PtyPeer> peer_;
};

TEST_F(SimOnPty, FullStateRequest_AnswersRoutingEdidTriplesThenTheName) {
    Start({"--name", "Lobby"});
    const std::vector<int> s = Ask("@ R 0e #");
    // The 41 bytes are the code at 0, eight triples at 1 to 24 and a 16-byte name at 25 to 40.
    ASSERT_EQ(s.size(), 41U);
    EXPECT_EQ(s[0], 0x0e);
    for (int i = 0; i < 8; ++i) {
        // A triple starts with the input shown on that output, counted from 0. Output 8 (i = 7) is
        // at byte 22 and starts as 7.
        EXPECT_EQ(s[1 + 3 * i], i) << "output " << i + 1 << " starts on its own input";
    }
    const std::string name(s.begin() + 25, s.begin() + 30);
    EXPECT_EQ(name, "Lobby");
    // A name shorter than its field is followed by a zero: "Lobby" takes bytes 25 to 29.
    EXPECT_EQ(s[30], 0);
}

TEST_F(SimOnPty, Writes_ShowInTheFullStateAndMoveTheChangeStamp) {
    Start({});
    const std::vector<int> before = Ask("@ R 52 #");
    // Routing and EDID writes are answered with their own bytes, the name write below with 09 01.
    EXPECT_EQ(Ask("@ T 12 02  #"), (std::vector<int>{0x12, 0x02}));
    EXPECT_EQ(Ask("@ T 15 03 14 #"), (std::vector<int>{0x15, 0x03, 0x14}));
    // The groups hold 5, 5, 3 and three single bytes, 16 in all: "Hall" padded with spaces, so the
    // name fills its field and no zero follows.
    EXPECT_EQ(Ask("@ T 20 48616c6c20 2020202020 202020 20 20 20 #"), (std::vector<int>{0x09, 1}));
    const std::vector<int> s = Ask("@ R 0e #");
    ASSERT_EQ(s.size(), 41U);
    // Each triple holds a routing byte for an output, then the EDID mode and options for the input
    // of the same index. Output 6 is therefore at 1 + 15 = 16, while the EDID bytes of input 5 are
    // at 14 and 15.
    EXPECT_EQ(s[1 + 3 * 5], 2) << "output 6 shows input 3";
    EXPECT_EQ(s[2 + 3 * 4], 3) << "input 5 EDID mode";
    EXPECT_EQ(s[3 + 3 * 4], 0x14) << "input 5 EDID options";
    EXPECT_EQ(std::string(s.begin() + 25, s.begin() + 41), "Hall            ");
    const std::vector<int> after = Ask("@ R 52 #");
    // An Ask that timed out gives an empty vector, which would also differ from the earlier stamp,
    // so the size is checked first.
    ASSERT_EQ(after.size(), 3U);
    EXPECT_NE(after, before);
}

TEST_F(SimOnPty, AckOption09_AnswersRoutingAndEdidWritesWithSetSuccess) {
    Start({"--ack", "09"});
    // Without the option these two kinds of write are answered with their own bytes, as the test
    // above expects.
    EXPECT_EQ(Ask("@ T 02 05  #"), (std::vector<int>{0x09, 1}));
    EXPECT_EQ(Ask("@ T 05 01 14 #"), (std::vector<int>{0x09, 1}));
}

TEST_F(SimOnPty, FrontPanelChange_ShowsInTheNextFullState) {
    Start({});
    sim_->Command("route 8 2");
    // The console and the serial line are separate inputs, so the trace has to confirm the change
    // before the state is asked for. The console counts from 1 and the frame from 0: "route 8 2"
    // shows as 1 in byte 22.
    ASSERT_TRUE(sim_->WaitFor("front panel: output 8 <- input 2"));
    EXPECT_EQ(Ask("@ R 0e #").at(1 + 3 * 7), 1);
}

TEST_F(SimOnPty, Challenge_RightAnswerPassesWrongAnswerFails) {
    Start({});
    sim_->Command("challenge");
    auto frame = peer_->NextFrame();
    ASSERT_TRUE(frame);
    std::vector<int> c = Decode(*frame);
    // Seven bytes: the code, 0x01 and the five challenge bytes that AnswerFrame reads.
    ASSERT_EQ(c.size(), 7U);
    EXPECT_EQ(c[0], 0x60);
    EXPECT_EQ(c[1], 0x01);
    peer_->Send(AnswerFrame<RequestKind::HandshakeAnswer>(c));
    EXPECT_TRUE(sim_->WaitFor(" ok"));

    sim_->Command("challenge");
    frame = peer_->NextFrame();
    ASSERT_TRUE(frame);
    peer_->Send("@ T 6001 0000000000 #");
    EXPECT_TRUE(sim_->WaitFor("WRONG"));
}

TEST_F(SimOnPty, SilentFault_AnswersNothingUntilSwitchedOff) {
    Start({"--fault", "silent"});
    peer_->Send("@ R 52 #");
    // Waiting for this line makes sure the request was handled while the fault was on. Otherwise
    // the console command could overtake it and the request would be answered.
    ASSERT_TRUE(sim_->WaitFor("silent: not sent"));
    sim_->Command("fault silent off");
    ASSERT_TRUE(sim_->WaitFor("faults: none"));
    peer_->Send("@ R 10 #");
    const auto frame = peer_->NextFrame();
    ASSERT_TRUE(frame);
    // Frames arrive in order, so a held-back answer to 52 would have shown up here first.
    EXPECT_EQ(Decode(*frame).at(0), 0x10) << "nothing came while the device was silent";
}

TEST_F(SimOnPty, DropFault_DropsEverySecondAnswer) {
    Start({"--fault", "drop=2"});
    EXPECT_EQ(Ask("@ R 10 #").at(0), 0x10);
    // Send instead of Ask, because no frame is due and Ask would wait for one in vain. The trace
    // shows the drop; the third answer then passes again.
    peer_->Send("@ R 52 #");
    ASSERT_TRUE(sim_->WaitFor("dropped @ 52"));
    EXPECT_EQ(Ask("@ R 20 #").at(0), 0x20);
}

TEST_F(SimOnPty, DelayFault_HoldsAnswersBackInTheirOrder) {
    Start({"--fault", "delay=100"});
    peer_->Send("@ R 10 #");
    // The second request goes out before the first answer is read, so both answers can be waiting
    // in the sim at the same time.
    peer_->Send("@ R 52 #");
    const auto first = peer_->NextFrame();
    const auto second = peer_->NextFrame();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(Decode(*first).at(0), 0x10);
    EXPECT_EQ(Decode(*second).at(0), 0x52);
}

TEST_F(SimOnPty, GarbageAndUnsolicitedFaults_TheReplyStillParsesAfterTheNoise) {
    Start({"--fault", "garbage", "--fault", "unsolicited"});
    peer_->Send("@ R 10 #");
    ASSERT_TRUE(sim_->WaitFor("serial -> "));
    std::vector<int> codes;
    // The bytes go through the programs' own FrameParser instead of NextFrame, so the test covers
    // how that parser finds its way back after noise.
    FrameParser parser([&codes](const ReplyBuffer& b) { codes.push_back(b[0]); });
    const auto end = std::chrono::steady_clock::now() + kPatience;
    while (codes.size() < 2 && std::chrono::steady_clock::now() < end) {
        for (char ch : peer_->Drain()) {
            // Without the cast, a byte of 0x80 or above could reach the parser as a negative
            // number where char is signed.
            parser.FeedChar(static_cast<unsigned char>(ch));
        }
    }
    // The unsolicited frame, 0x77, comes before the reply, and the garbage yields no frame of its
    // own.
    EXPECT_EQ(codes, (std::vector<int>{0x77, 0x10}));
}

TEST_F(SimOnPty, EndOfConsoleInput_EndsTheSimOnlyWithTheStdinOption) {
    Start({});
    sim_->CloseConsole();
    EXPECT_EQ(Ask("@ R 10 #").at(0), 0x10) << "still answering after its input ended";

    SimProcess second({"--stdin"}, dir_.Root());
    ASSERT_TRUE(second.WaitFor("ready"));
    second.CloseConsole();
    EXPECT_TRUE(second.WaitFor("switcher-sim ended"));
    EXPECT_EQ(second.Terminate(), 0);
}

// SIGHUP is what a sim gets when the terminal it runs in closes.
TEST_F(SimOnPty, Signals_EndCleanlyAndRemoveTheComLink) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        Start({});
        // Shows that the link was there, so that its absence after the signal means something.
        EXPECT_FALSE(ComPath(dir_.Root(), 1).empty());
        EXPECT_EQ(sim_->Terminate(signal), 0) << strsignal(signal);
        EXPECT_TRUE(ComPath(dir_.Root(), 1).empty()) << strsignal(signal);
        // Both are emptied so that the next signal is tried on a new process with a new terminal.
        peer_.reset();
        sim_.reset();
    }
}

TEST_F(SimOnPty, ComNumberAnotherSimServes_IsRefusedAndTheFirstKeepsItsLink) {
    Start({});
    const std::string first = ComPath(dir_.Root(), 1);
    SimProcess second({"--com", "1"}, dir_.Root());
    ASSERT_TRUE(second.WaitFor("COM1 is taken")) << second.Output();
    EXPECT_TRUE(second.Said("which switcher-sim (process ")) << second.Output();
    EXPECT_FALSE(second.Said("ready"));
    EXPECT_EQ(second.Terminate(), 1);  // ended by itself
    // The refused sim must not have rewritten the link on its way out.
    EXPECT_EQ(ComPath(dir_.Root(), 1), first);
    EXPECT_EQ(Ask("@ R 10 #").at(0), 0x10) << "the first still answers on COM1";
}

// The device path a sim's trace names for its own pseudo-terminal ("serial: /dev/pts/7 ...").
std::string OwnTerminal(SimProcess& sim) {
    // The 8 is the length of "serial: ", and the path runs to the next space. The trace line has
    // to be in the output already, so call this once the sim is ready.
    const std::string out = sim.Output();
    const std::size_t from = out.find("serial: ") + 8;
    return out.substr(from, out.find(' ', from) - from);
}

// The user's own entries: a link to a device that is there and that no sim serves (an adapter,
// here a terminal of the test's own), and a file put there by hand. A sim asked for that number
// refuses it, says so, and leaves the entry as it was.
TEST_F(SimOnPty, UsersOwnEntry_IsRefusedAndStaysAsItWas) {
    // Held open for the whole test, so that the link's target stays an existing device.
    Pty adapter;
    ASSERT_TRUE(adapter.Ok());
    const std::string link = dir_.Path("lumarix/ports/com1");
    // The empty target selects the case of the plain file.
    for (const std::string& target : {adapter.SlavePath(), std::string()}) {
        // Clears the entry of the round before, since create_symlink fails on a name that exists.
        std::filesystem::remove_all(dir_.Path("lumarix/ports"));
        std::filesystem::create_directories(dir_.Path("lumarix/ports"));
        if (target.empty()) {
            dir_.Write("lumarix/ports/com1", "not a link\n");
        } else {
            std::filesystem::create_symlink(target, link);
        }
        SimProcess sim({"--com", "1"}, dir_.Root());
        ASSERT_TRUE(sim.WaitFor("COM1 is taken")) << sim.Output();
        EXPECT_TRUE(sim.Said("the user's own and stays")) << sim.Output();
        EXPECT_FALSE(sim.Said("ready"));
        EXPECT_EQ(sim.Terminate(), 1);  // ended by itself
        if (target.empty()) {
            EXPECT_EQ(ReadFile(link), "not a link\n");
        } else {
            EXPECT_EQ(ComPath(dir_.Root(), 1), target);
        }
    }
}

// The user's link to an adapter that is unplugged now: the sim serves the number while it runs
// and puts the link back at its end, also when it was killed and the next sim ends in its place.
TEST_F(SimOnPty, LinkToAnUnpluggedAdapter_IsBorrowedAndPutBack) {
    const std::string adapter = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    std::filesystem::create_directories(dir_.Path("lumarix/ports"));
    std::filesystem::create_symlink(adapter, dir_.Path("lumarix/ports/com1"));
    SimProcess killed({"--com", "1"}, dir_.Root());
    ASSERT_TRUE(killed.WaitFor("ready")) << killed.Output();
    EXPECT_TRUE(killed.Said(" as COM1 in place of the link to " + adapter)) << killed.Output();
    EXPECT_EQ(ComPath(dir_.Root(), 1), OwnTerminal(killed));
    // SIGKILL can't be caught, so this sim has no chance to put the user's link back.
    killed.Terminate(SIGKILL);
    Start({});
    EXPECT_EQ(ComPath(dir_.Root(), 1), OwnTerminal(*sim_));
    EXPECT_EQ(sim_->Terminate(), 0);
    // The second sim found the killed one's link here, not the user's, so the adapter path must
    // have come from what the first sim left behind.
    EXPECT_EQ(ComPath(dir_.Root(), 1), adapter);
    // Counts the directory's entries: the link itself must be the last one left.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.Path("lumarix/ports")),
                            std::filesystem::directory_iterator()),
              1)
        << "the sims' records stay";
}

// A sim that was killed leaves its link. Its pseudo-terminal's number then goes to whoever opens
// one next (here most likely the test's own terminal): the link is still the sim's to take over.
TEST_F(SimOnPty, LinkAKilledSimLeft_IsTakenOverAndRemovedAtTheEnd) {
    SimProcess killed({"--com", "1"}, dir_.Root());
    ASSERT_TRUE(killed.WaitFor("ready")) << killed.Output();
    killed.Terminate(SIGKILL);
    // Opened after the kill so that it can get the freed terminal number. The old link may then
    // lead to a live device, yet must not pass for a user's entry.
    Pty reuser;
    ASSERT_TRUE(reuser.Ok());
    ASSERT_EQ(ComPath(dir_.Root(), 1), OwnTerminal(killed));
    Start({});
    EXPECT_EQ(ComPath(dir_.Root(), 1), OwnTerminal(*sim_));
    EXPECT_EQ(sim_->Terminate(), 0);
    // No user link was replaced here, so nothing is put back and the directory ends up empty.
    EXPECT_TRUE(std::filesystem::is_empty(dir_.Path("lumarix/ports"))) << "a link or record stays";
}

// "--com free" passes over the user's entry and another sim's number, and a number that the
// machine's own serial devices take without a link, so that no other number moves.
TEST_F(SimOnPty, ComFree_TakesTheFirstNumberThatIsNobodys) {
    Pty adapter;
    ASSERT_TRUE(adapter.Ok());
    std::filesystem::create_directories(dir_.Path("lumarix/ports"));
    std::filesystem::create_symlink(adapter.SlavePath(), dir_.Path("lumarix/ports/com1"));
    SimProcess second({"--com", "2"}, dir_.Root());
    ASSERT_TRUE(second.WaitFor("ready")) << second.Output();
    const char* given = std::getenv("XDG_CONFIG_HOME");
    // Copied because the setenv below may invalidate the pointer that getenv returned.
    const std::string kept = given != nullptr ? given : "";
    setenv("XDG_CONFIG_HOME", dir_.Root().c_str(), 1);
    // Snapshot reads this process's own environment, hence the temporary change above. It is taken
    // before the chooser starts, or the chooser's own link would count as a used number.
    const portmap::Snapshot map = portmap::Snapshot::Read();
    // COM1 is the user's entry and COM2 the second sim's, so the search starts at 3. If the
    // machine itself has a device at COM3 and none at COM4, the result is 4.
    unsigned expected = 3;
    while (!map.Resolve(expected).devicePath.empty()) {
        ++expected;
    }
    // A variable that was not set is removed again, as set but empty is a different state.
    if (given != nullptr) {
        setenv("XDG_CONFIG_HOME", kept.c_str(), 1);
    } else {
        unsetenv("XDG_CONFIG_HOME");
    }

    SimProcess chooser({"--com", "free"}, dir_.Root());
    ASSERT_TRUE(chooser.WaitFor("ready")) << chooser.Output();
    // The line feed keeps COM3 from matching COM30.
    EXPECT_TRUE(chooser.Said(" as COM" + std::to_string(expected) + "\n")) << chooser.Output();
    EXPECT_EQ(ComPath(dir_.Root(), expected), OwnTerminal(chooser));
    EXPECT_EQ(ComPath(dir_.Root(), 1), adapter.SlavePath());
    EXPECT_EQ(ComPath(dir_.Root(), 2), OwnTerminal(second));
    EXPECT_EQ(chooser.Terminate(), 0);
}

// The control program's side of the in-tool upload: answers the device check, then sends the
// next line for kind 2 and the last one again for kind 1.
TEST_F(SimOnPty, Upload_CollectsLinesWithResendsUntilTheEndRecord) {
    Start({"--check", "7", "--resend", "2", "--received", Received()});
    const std::vector<std::string> lines = FirmwareLines(4);  // ends with ":00000001FF"
    EXPECT_EQ(Ask("@ T 60  00 #"), (std::vector<int>{0x60, 0x02, 0x07}));
    peer_->Send("@ T 53  00 #");
    std::size_t next = 0;
    std::vector<int> kinds;
    // next stops at lines.size(), so the loop ends through the break below, on the request after
    // the last line.
    while (next <= lines.size()) {
        const auto frame = peer_->NextFrame();
        ASSERT_TRUE(frame) << sim_->Output();
        const std::vector<int> req = Decode(*frame);
        ASSERT_EQ(req.at(0), 0x53);
        kinds.push_back(req.at(1));
        if (req[1] == 1) {
            // next already points past the line sent last, so next - 1 repeats it. A repeat
            // request before any line would make at() throw.
            peer_->Send(lines.at(next - 1));
        } else if (next < lines.size()) {
            peer_->Send(lines[next++]);
        } else {
            break;  // the request past the end, after which the program reports completion
        }
    }
    ASSERT_TRUE(sim_->WaitFor("upload ended (end record): 4 lines"));
    ASSERT_TRUE(sim_->WaitFor("received lines written"));
    EXPECT_EQ(kinds, (std::vector<int>{2, 2, 1, 2, 2, 2}));
    EXPECT_EQ(ReadFile(Received()), lines[0] + lines[1] + lines[2] + lines[3]);
}

// The loader's side: the model query, then every request kind served as the loader serves it.
TEST_F(SimOnPty, LoaderTransfer_ServesRandomByNumberAndResendRequestsAndWritesLinesInPlace) {
    Start({"--loader", "--model", "3", "--fillers", "1", "--by-number", "--resend", "3",
           "--received", Received(), "--stats", "--pace-baud", "115200"});
    EXPECT_EQ(Ask("@W 95 #"), (std::vector<int>{0x95, 0x03, 0x01}));
    const std::vector<std::string> lines = FirmwareLines(12);
    // The last two bytes give the number of lines, high byte first: 0x000c is 12.
    peer_->Send("@ W 94  00 000c #");
    unsigned current = 0;
    unsigned nextLine = 0;
    std::vector<unsigned> order;
    int resends = 0;
    for (;;) {
        const auto frame = peer_->NextFrame();
        ASSERT_TRUE(frame) << sim_->Output();
        const std::vector<int> req = Decode(*frame);
        ASSERT_EQ(req.size(), 4U);
        ASSERT_EQ(req[0], 0x94);
        const int kind = req[1];
        // Kind 3 ends the transfer and gets no line in return.
        if (kind == 3) {
            break;
        }
        if (kind == 5) {
            current = static_cast<unsigned>(req[2] * 256 + req[3]);
            order.push_back(current);
            nextLine = current + 1;
        } else if (kind == 2) {
            current = nextLine++;
            order.push_back(current);
        } else {
            ASSERT_EQ(kind, 1);
            // current stays as it is, so the same line goes out again. Repeats are left out of
            // order, which lists just the first request for a line.
            ++resends;
        }
        peer_->Send(lines.at(current));
    }
    ASSERT_TRUE(sim_->WaitFor("transfer ended (complete): 12 of 12 lines"));
    EXPECT_TRUE(sim_->WaitFor("lines per second"));
    EXPECT_TRUE(sim_->WaitFor("projected at 115200 baud"));
    ASSERT_TRUE(sim_->WaitFor("received lines written"));
    // Twelve lines with a repeat after every third make four.
    EXPECT_EQ(resends, 4);
    std::vector<unsigned> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_NE(order, sorted) << "by-number requests come in random order";
    EXPECT_EQ(sorted.size(), 12U);
    std::string all;
    for (const auto& l : lines) {
        all += l;
    }
    // The lines were sent in shuffled order, so the file matches only if the sim puts each one at
    // its own number.
    EXPECT_EQ(ReadFile(Received()), all);
}

TEST_F(SimOnPty, LoaderStopAfter_GoesSilentForTheLoadersWatchdog) {
    Start({"--loader", "--stop-after", "2"});
    peer_->Send("@ W 94  00 0005 #");
    for (int i = 0; i < 2; ++i) {
        const auto frame = peer_->NextFrame();
        ASSERT_TRUE(frame);
        EXPECT_EQ(Decode(*frame), (std::vector<int>{0x94, 2, 0, i}));
        peer_->Send(":00000001FF\n");
    }
    ASSERT_TRUE(sim_->WaitFor("stopped asking after 2 lines"));
    EXPECT_EQ(peer_->Drain(), "");
}

TEST_F(SimOnPty, LoaderChallenges_ComePeriodicallyAndTakeTheLoadersAnswer) {
    Start({"--loader", "--challenge-every", "50"});
    // No console command is given: the challenge has to come by itself.
    const auto frame = peer_->NextFrame();
    ASSERT_TRUE(frame);
    const std::vector<int> c = Decode(*frame);
    ASSERT_EQ(c.size(), 7U);
    EXPECT_EQ(c[0], 0x90);
    peer_->Send(AnswerFrame<RequestKind::LoaderHandshakeAnswer>(c));
    EXPECT_TRUE(sim_->WaitFor(" ok"));
}

}  // namespace
