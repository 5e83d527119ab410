#include "common/serial/CSerialLink.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "common/serial/PortMap.h"
#include "tests/support/ManualUiThread.h"
#include "tests/support/Pty.h"

namespace {

using namespace std::chrono_literals;

constexpr unsigned kCom = 3;

// Waits for a condition that the user-interface thread plays no part in.
template <class Pred>
bool WaitUntil(Pred done, std::chrono::milliseconds timeout = 5s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(1ms);
    }
    return done();
}

class RecordingOwner : public ISerialOwner {
public:
    void OnReceivedChar(int ch, unsigned portnr) override {
        bytes.push_back(ch);
        ports.push_back(portnr);
        if (onChar) {
            onChar(ch);
        }
    }
    void OnPortError(const std::string& text) override {
        errors.push_back(text);
        bytesBeforeError.push_back(bytes.size());
    }

    std::string Text() const { return std::string(bytes.begin(), bytes.end()); }

    std::vector<int> bytes;
    std::vector<unsigned> ports;
    std::vector<std::string> errors;
    std::vector<std::size_t> bytesBeforeError;  // how many bytes came before each error
    std::function<void(int)> onChar;
};

// The test's thread is the user-interface thread; the far side of COM 3 is a pseudo-terminal.
class SerialLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pty.Ok());
        ASSERT_TRUE(portmap::Register(kCom, pty.SlavePath()));
    }

    bool OpenCom(CSerialLink& l, unsigned mask = CSerialLink::EV_RXCHAR, unsigned size = 512) {
        return l.Open(&owner, kCom, 115200, 'N', 8, 1, mask, size);
    }
    bool ReceiveCount(std::size_t n) {
        return ui.RunUntil([&] { return owner.bytes.size() >= n; });
    }
    bool ErrorCount(std::size_t n) {
        return ui.RunUntil([&] { return owner.errors.size() >= n; });
    }

    TempPortDirectory ports;
    Pty pty;
    ManualUiThread ui;
    RecordingOwner owner;
    CSerialLink link{ui};
};

TEST_F(SerialLinkTest, ComNumberWithoutDevice_OpenFailsWithoutBox) {
    EXPECT_FALSE(link.Open(&owner, 9));
    EXPECT_EQ(link.LastOpenError(), "No serial device stands behind COM9.");
    EXPECT_TRUE(owner.errors.empty());
    // The failed open leaves nothing half-open: the next open of a real port works.
    EXPECT_TRUE(OpenCom(link));
    EXPECT_TRUE(link.LastOpenError().empty());
}

// A file where COM 4's link belongs stands for nothing: COM 4 does not open, not even through
// one of the machine's own serial devices, and the operator is told why.
TEST_F(SerialLinkTest, PortMapEntryThatIsNoLink_OpenFailsNamingTheEntry) {
    std::ofstream(portmap::PortDirectory() + "/com4") << "/dev/ttyS0\n";
    EXPECT_FALSE(link.Open(&owner, 4));
    EXPECT_EQ(link.LastOpenError(),
              "COM4: " + portmap::PortDirectory() + "/com4 is not a symbolic link to a device.");
    EXPECT_TRUE(owner.errors.empty());
}

// What stty reports for the terminal behind `fd`, read through that descriptor: the port is held
// exclusively, so that stty could not open it by its name.
std::string SttySettings(int fd) {
    int out[2];
    if (::pipe(out) != 0) {
        return {};
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(fd, STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::execlp("stty", "stty", "-a", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    std::string settings;
    char buffer[512];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) {
        settings.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    ::waitpid(child, nullptr, 0);
    return settings;
}

TEST_F(SerialLinkTest, OpenPort_IsRaw115200EightNoneOneWithoutFlowControl_AsSttySeesIt) {
    ASSERT_TRUE(OpenCom(link));
    const std::string settings = SttySettings(pty.SlaveFd());
    EXPECT_NE(settings.find("speed 115200 baud"), std::string::npos) << settings;
    std::set<std::string> words;
    std::istringstream split(settings);
    for (std::string word; split >> word;) {
        words.insert(word);
    }
    for (const char* flag :
         {"cs8", "-parenb", "-cstopb", "-crtscts", "clocal", "cread", "-ixon", "-ixoff", "-icanon",
          "-isig", "-echo", "-opost", "-icrnl", "-istrip"}) {
        EXPECT_EQ(words.count(flag), 1U) << flag << " in\n" << settings;
    }
    EXPECT_TRUE(owner.errors.empty());
}

TEST_F(SerialLinkTest, OpenPort_IsExclusiveUntilClosedThenFreeAtOnce) {
    ASSERT_TRUE(OpenCom(link));
    CSerialLink other(ui);
    RecordingOwner otherOwner;
    EXPECT_FALSE(other.Open(&otherOwner, kCom));
    EXPECT_NE(other.LastOpenError().find("Device or resource busy"), std::string::npos)
        << other.LastOpenError();
    // The lock also holds against programs of other makers that honour it, and against root.
    {
        UniqueFd raw(::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK));
        if (raw.Valid()) {
            EXPECT_NE(::flock(raw.Get(), LOCK_EX | LOCK_NB), 0);
        }
    }
    link.Close();
    EXPECT_TRUE(other.Open(&otherOwner, kCom));
    EXPECT_TRUE(owner.errors.empty());
    EXPECT_TRUE(otherOwner.errors.empty());
}

TEST_F(SerialLinkTest, SecondOpenWhileMonitoring_ClosesFirstPortAndWaitsForStartMonitor) {
    Pty second;
    ASSERT_TRUE(second.Ok());
    ASSERT_TRUE(portmap::Register(kCom + 1, second.SlavePath()));
    ASSERT_TRUE(OpenCom(link));
    ASSERT_TRUE(link.StartMonitor());

    ASSERT_TRUE(link.Open(&owner, kCom + 1));
    CSerialLink other(ui);
    EXPECT_TRUE(other.Open(&owner, kCom)) << "first port still held";

    ASSERT_TRUE(second.Write("a"));
    ui.RunFor(100ms);
    EXPECT_TRUE(owner.bytes.empty()) << "monitor resumed on its own";

    ASSERT_TRUE(link.StartMonitor());  // drops the "a" that waited
    ASSERT_TRUE(second.Write("b"));
    ASSERT_TRUE(ReceiveCount(1));
    EXPECT_EQ(owner.Text(), "b");
    EXPECT_EQ(owner.ports, std::vector<unsigned>{kCom + 1});
}

TEST_F(SerialLinkTest, BytesArrivingTogether_OneNotificationEachInOrder) {
    ASSERT_TRUE(OpenCom(link));
    ASSERT_TRUE(link.StartMonitor());
    const std::string burst = std::string("@00#") + '\xff' + '\0' + '\x80';
    ASSERT_TRUE(pty.Write(burst));
    ASSERT_TRUE(ReceiveCount(burst.size()));
    EXPECT_EQ(owner.bytes, (std::vector<int>{'@', '0', '0', '#', 255, 0, 128}));
    EXPECT_EQ(owner.ports, std::vector<unsigned>(burst.size(), kCom));
}

// Nothing handed over is dropped: texts wait in order until written (a device that challenges
// while a line request is being answered gets both answers), and a text that finds the queue
// full is refused with a box, never lost unnoticed.
TEST_F(SerialLinkTest, TextsBeforeMonitorWakes_AllWrittenInOrderAndOneTooManyRefusedWithABox) {
    ASSERT_TRUE(OpenCom(link));
    std::string expected;
    for (std::size_t i = 0; i < CSerialLink::kWriteQueueTexts; ++i) {
        char text[16];
        std::snprintf(text, sizeof text, "@ R %02zx #", i);
        link.SendText(text);
        expected += text;
    }
    link.SendText("@ R ff #");
    ASSERT_EQ(owner.errors.size(), 1U);
    EXPECT_EQ(owner.errors[0],
              "WARNING:  WriteFile() Failed with the following error: \nNo buffer space "
              "available\nPort: 3\n");

    ASSERT_TRUE(link.StartMonitor());
    EXPECT_EQ(pty.Read(expected.size()), expected);
    EXPECT_EQ(pty.ReadUntilQuiet(), "");
    link.SendText("@ R 0e #");  // the queue has room again
    EXPECT_EQ(pty.Read(8), "@ R 0e #");
}

// The owner may open a modal box in the middle of a chunk, and the box's event loop runs
// meanwhile: the monitor keeps waiting, nothing is delivered inside the box, and the rest of the
// chunk, then what came in meanwhile, follow in order once it is closed.
TEST_F(SerialLinkTest,
       BoxOpenedInTheMiddleOfAChunk_NothingDeliveredInsideAndTheRestFollowsInOrder) {
    ASSERT_TRUE(OpenCom(link));
    ASSERT_TRUE(link.StartMonitor());
    bool boxShown = false;
    owner.onChar = [&](int ch) {
        if (ch == '9' && !boxShown) {
            boxShown = true;
            const std::size_t before = owner.bytes.size();
            EXPECT_TRUE(pty.Write("@ 01 #"));
            ui.RunFor(200ms);  // the box's own event loop
            EXPECT_EQ(owner.bytes.size(), before) << owner.Text();
        }
    };
    ASSERT_TRUE(pty.Write("@ 90 #"));
    ASSERT_TRUE(ReceiveCount(12)) << owner.Text();
    EXPECT_TRUE(boxShown);
    EXPECT_EQ(owner.Text(), "@ 90 #@ 01 #");
}

// A device may speak while its last words are being answered (a challenge, then the next line
// request): what arrives then is read after the answer is written, not purged to make way for
// it.
TEST_F(SerialLinkTest, BytesArrivingWhileAnAnswerIsHandedOver_AreDeliveredNotPurged) {
    ASSERT_TRUE(OpenCom(link));
    ASSERT_TRUE(link.StartMonitor());
    const std::string challenge = "@ 90 01 11 22 33 44 55 #";
    const std::string request = "@ 94 02 00 05 #";
    bool answered = false;
    owner.onChar = [&](int ch) {
        if (ch == '#' && !answered) {
            answered = true;
            link.SendText("@W 9001 0102030405 #");
            EXPECT_TRUE(pty.Write(request));
        }
    };
    ASSERT_TRUE(pty.Write(challenge));
    EXPECT_TRUE(ReceiveCount(challenge.size() + request.size())) << owner.Text();
    EXPECT_EQ(owner.Text(), challenge + request);
    EXPECT_EQ(pty.Read(20), "@W 9001 0102030405 #");
}

TEST_F(SerialLinkTest, UnwatchedInput_IsDroppedByThePurgeBeforeAWrite) {
    // Received characters not watched: the bytes wait unread, as they would behind a write.
    ASSERT_TRUE(OpenCom(link, CSerialLink::EV_CTS));
    ASSERT_TRUE(link.StartMonitor());
    ASSERT_TRUE(pty.Write("stale"));
    ASSERT_TRUE(WaitUntil([&] { return pty.PendingInput() == 5; }));

    link.SendText("@ R 0e #");
    EXPECT_EQ(pty.Read(8), "@ R 0e #");
    EXPECT_EQ(pty.PendingInput(), 0);
    EXPECT_TRUE(owner.bytes.empty());
}

TEST_F(SerialLinkTest, TextFillingTheBuffer_IsSentAndALongerOneRefusedWithABox) {
    ASSERT_TRUE(OpenCom(link, CSerialLink::EV_RXCHAR, 8));
    ASSERT_TRUE(link.StartMonitor());
    link.SendText("1234567");  // with its terminator exactly the buffer
    EXPECT_EQ(pty.Read(7), "1234567");

    link.SendText("12345678");
    ASSERT_EQ(owner.errors.size(), 1U);
    EXPECT_EQ(
        owner.errors[0],
        "WARNING:  WriteFile() Failed with the following error: \nMessage too long\nPort: 3\n");
    EXPECT_EQ(pty.ReadUntilQuiet(), "");
}

TEST_F(SerialLinkTest, ConfigurationStepFails_BoxShownAndPortStaysOpen) {
    ASSERT_TRUE(portmap::Register(6, "/dev/null"));  // a device, but not a terminal
    ASSERT_TRUE(link.Open(&owner, 6));
    ASSERT_EQ(owner.errors.size(), 1U);
    EXPECT_EQ(owner.errors[0],
              "WARNING:  SetCommTimeouts() Failed with the following error: \nInappropriate ioctl "
              "for device\nPort: 6\n");
}

// A hard write failure on a device that is still there (one that refuses every byte). The
// loader stops handing texts over until the monitor is started again; the control program
// reports every text.
TEST_F(SerialLinkTest, HardWriteFailure_LatchHoldsTextsUntilStartMonitorOnlyWhenEnabled) {
    ASSERT_TRUE(portmap::Register(5, "/dev/full"));
    for (const bool latch : {false, true}) {
        SCOPED_TRACE(latch ? "latch" : "no latch");
        RecordingOwner boxes;
        CSerialLink l(ui, latch);
        // Not a terminal: its configuration fails with a box of its own.
        ASSERT_TRUE(l.Open(&boxes, 5, 115200, 'N', 8, 1, CSerialLink::EV_CTS));
        ASSERT_TRUE(l.StartMonitor());
        const auto writeBoxes = [&] {
            return std::count_if(boxes.errors.begin(), boxes.errors.end(), [](const auto& text) {
                return text.find("WriteFile() Failed") != std::string::npos;
            });
        };

        l.SendText("@ W 01 #");
        ASSERT_TRUE(ui.RunUntil([&] { return writeBoxes() == 1; }));
        EXPECT_NE(boxes.errors.back().find("No space left on device"), std::string::npos);
        l.SendText("@ W 01 #");
        if (latch) {
            ui.RunFor(200ms);
        } else {
            ASSERT_TRUE(ui.RunUntil([&] { return writeBoxes() == 2; }));
        }
        EXPECT_EQ(writeBoxes(), latch ? 1 : 2);

        ASSERT_TRUE(l.StartMonitor());
        l.SendText("@ W 01 #");
        EXPECT_TRUE(ui.RunUntil([&] { return writeBoxes() == (latch ? 2 : 3); }));
    }

    // An answer that the owner hands over while it handles received bytes goes out at once
    // (the device's zeros here); refused, it is reported like any other write, and latched.
    {
        RecordingOwner answering;
        CSerialLink loader(ui, true);
        ASSERT_TRUE(loader.Open(&answering, 5));  // not a terminal: a configuration box first
        ASSERT_TRUE(loader.StartMonitor());
        int answers = 0;
        answering.onChar = [&](int) {
            if (answers < 2) {
                ++answers;
                loader.SendText("@W 95 #");
            }
        };
        ASSERT_TRUE(ui.RunUntil([&] { return answers == 2; }));
        loader.Close();
        const auto writeBoxes = std::count_if(
            answering.errors.begin(), answering.errors.end(), [](const std::string& text) {
                return text.find("WriteFile() Failed") != std::string::npos;
            });
        EXPECT_EQ(writeBoxes, 1);
        EXPECT_NE(answering.errors.back().find("No space left on device"), std::string::npos);
    }
}

double ProcessCpuMs() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

TEST_F(SerialLinkTest, DeviceVanishesWhileMonitored_ReportedOnceAndMonitorGoesQuiet) {
    ASSERT_TRUE(OpenCom(link));
    ASSERT_TRUE(link.StartMonitor());
    pty.CloseMaster();
    ASSERT_TRUE(ErrorCount(1));
    const double cpuBefore = ProcessCpuMs();
    ui.RunFor(500ms);
    // A monitor that kept polling the hung-up port would burn a whole core meanwhile.
    EXPECT_LT(ProcessCpuMs() - cpuBefore, 250.0);
    ASSERT_EQ(owner.errors.size(), 1U);
    EXPECT_EQ(owner.errors[0],
              "WARNING:  ReadFile() Failed with the following error: \nInput/output error\nPort: "
              "3\n");

    ASSERT_TRUE(link.StartMonitor());  // monitored again: looked at (and reported) afresh
    EXPECT_TRUE(ErrorCount(2));
    link.Close();
}

// The loader meets a vanished device with one box: what it hands over afterwards (its model
// poll) is not written, where each write would fail with a box of its own, until the port is
// opened again.
TEST_F(SerialLinkTest, DeviceVanishes_LoaderShowsOneBoxAndWritesNothingUntilOpenedAgain) {
    CSerialLink loader(ui, true);
    ASSERT_TRUE(OpenCom(loader));
    ASSERT_TRUE(loader.StartMonitor());
    pty.CloseMaster();
    loader.SendText("@W 95 #");  // on its way as the device goes
    ASSERT_TRUE(ErrorCount(1));
    for (int poll = 0; poll < 3; ++poll) {
        loader.SendText("@W 95 #");
        ui.RunFor(100ms);
    }
    ASSERT_EQ(owner.errors.size(), 1U) << owner.errors.back();
    EXPECT_NE(owner.errors[0].find("ReadFile() Failed"), std::string::npos) << owner.errors[0];

    Pty back;
    ASSERT_TRUE(portmap::Register(kCom, back.SlavePath()));
    ASSERT_TRUE(OpenCom(loader));
    ASSERT_TRUE(loader.StartMonitor());
    loader.SendText("@W 95 #");
    EXPECT_EQ(back.Read(7), "@W 95 #");
    EXPECT_EQ(owner.errors.size(), 1U);
}

// Counts what the monitor hands to the user-interface thread.
class CountingUiThread : public IUiThread {
public:
    explicit CountingUiThread(IUiThread& inner) : inner_(inner) {}
    void Post(std::function<void()> work) override {
        ++posted;  // before the work can run
        inner_.Post(std::move(work));
    }
    std::atomic<int> posted{0};

private:
    IUiThread& inner_;
};

// The monitor wakes the user-interface thread once per frame or line, not per byte, and hands
// over what follows the last frame or line end once the line has been quiet for four character
// times, looked at no sooner than sixteen after those bytes began. At 300 baud that is 133 and
// 533 ms, so that the pauses between the pieces here (a far side that writes as slowly as the
// line) stay well inside them however busy the machine is.
TEST_F(SerialLinkTest, BytesInPieces_HandedOverPerFrameAndLineAndTheUnfinishedRestOnceQuiet) {
    CountingUiThread counting(ui);
    CSerialLink l(counting);
    ASSERT_TRUE(l.Open(&owner, kCom, 300));
    ASSERT_TRUE(l.StartMonitor());
    for (const char* piece : {"boot", " ok\r\n@ 94 0", "2 00 0", "5 #@ 95"}) {
        ASSERT_TRUE(pty.Write(piece));
        std::this_thread::sleep_for(15ms);
    }
    ASSERT_TRUE(ReceiveCount(24)) << owner.Text();
    EXPECT_EQ(owner.Text(), "boot ok\r\n@ 94 02 00 05 #");
    EXPECT_EQ(counting.posted, 2);
    ASSERT_TRUE(ReceiveCount(28)) << owner.Text();
    EXPECT_EQ(owner.Text(), "boot ok\r\n@ 94 02 00 05 #@ 95");
    EXPECT_EQ(counting.posted, 3);
    EXPECT_TRUE(owner.errors.empty());
}

// Bytes held for the rest of their frame: a stop drops them, and a device that goes away after
// them gets them delivered before the box that says so.
TEST_F(SerialLinkTest, UnfinishedFrame_NotDeliveredAfterCloseButBeforeTheBoxOfAVanishedDevice) {
    // Read by the monitor: arrived on the port (the far side's bytes take a moment) and gone.
    const auto heldByTheMonitor = [&] {
        std::this_thread::sleep_for(20ms);
        return WaitUntil([&] { return pty.PendingInput() == 0; });
    };
    ASSERT_TRUE(link.Open(&owner, kCom, 300));
    ASSERT_TRUE(link.StartMonitor());
    ASSERT_TRUE(pty.Write("@ 94 02"));
    ASSERT_TRUE(heldByTheMonitor());
    link.Close();
    ui.RunFor(1s);  // longer than the monitor would have held them
    EXPECT_TRUE(owner.bytes.empty()) << owner.Text();

    ASSERT_TRUE(link.Open(&owner, kCom, 300));
    ASSERT_TRUE(link.StartMonitor());
    ASSERT_TRUE(pty.Write("@ 94 03"));
    ASSERT_TRUE(heldByTheMonitor());
    pty.CloseMaster();
    ASSERT_TRUE(ErrorCount(1));
    EXPECT_EQ(owner.Text(), "@ 94 03");
    EXPECT_EQ(owner.bytesBeforeError, std::vector<std::size_t>{7});
    link.Close();
}

TEST_F(SerialLinkTest, ByteReadButNotYetHandled_IsNotDeliveredAfterClose) {
    CountingUiThread counting(ui);
    CSerialLink l(counting);
    ASSERT_TRUE(OpenCom(l));
    ASSERT_TRUE(l.StartMonitor());
    ASSERT_TRUE(pty.Write("a"));
    // Without running the user-interface thread: the monitor reads the byte, posts it and waits.
    ASSERT_TRUE(WaitUntil([&] { return counting.posted == 1; }));
    l.Close();
    ui.RunFor(100ms);
    EXPECT_TRUE(owner.bytes.empty());
}

TEST_F(SerialLinkTest, TraceTurnedOn_TellsOpenMonitorShortWriteAndStop) {
    ::setenv("LUMARIX_SERIAL_TRACE", "1", 1);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(OpenCom(link, CSerialLink::EV_CTS));
    ASSERT_TRUE(link.StartMonitor());
    pty.CloseMaster();
    link.SendText("@ W 01 #");
    const bool failed = ui.RunUntil([&] {
        return std::any_of(owner.errors.begin(), owner.errors.end(), [](const auto& text) {
            return text.find("WriteFile() Failed") != std::string::npos;
        });
    });
    link.Close();
    const std::string trace = testing::internal::GetCapturedStderr();
    ::unsetenv("LUMARIX_SERIAL_TRACE");
    ASSERT_TRUE(failed);

    std::size_t at = 0;
    for (const char* line :
         {"Initialisation for communicationport 3 completed.\nUse Startmonitor to communicate.\n",
          "Thread started\n", "WARNING: WriteFile() error.. Bytes Sent: 0; Message Length: 8\n",
          "Thread ended\n"}) {
        at = trace.find(line, at);
        EXPECT_NE(at, std::string::npos) << line << " in order in\n" << trace;
    }
}

// Stopping from inside the owner's handling of a byte: the monitor waits for that handling, so
// the stop must not wait for the monitor's wait.
TEST_F(SerialLinkTest, StopWhileOwnerHandlesAByte_ReturnsAndDeliversNothingMore) {
    Pty other;
    ASSERT_TRUE(portmap::Register(kCom + 1, other.SlavePath()));
    struct Stop {
        const char* name;
        std::function<void(std::unique_ptr<CSerialLink>&, RecordingOwner&)> run;
    };
    const std::vector<Stop> stops = {
        {"Close", [](auto& l, auto&) { l->Close(); }},
        {"Open", [](auto& l, auto& o) { l->Open(&o, kCom + 1); }},
        {"destruction", [](auto& l, auto&) { l.reset(); }},
    };
    for (const Stop& stop : stops) {
        SCOPED_TRACE(stop.name);
        RecordingOwner o;
        auto l = std::make_unique<CSerialLink>(ui);
        ASSERT_TRUE(l->Open(&o, kCom));
        ASSERT_TRUE(l->StartMonitor());
        bool stopped = false;
        o.onChar = [&](int) {
            if (!stopped) {
                stop.run(l, o);
                stopped = true;
            }
        };
        ASSERT_TRUE(pty.Write("abc"));
        ASSERT_TRUE(ui.RunUntil([&] { return stopped; }));
        ui.RunFor(100ms);
        EXPECT_EQ(o.Text(), "a");
        l.reset();
        ::tcflush(pty.SlaveFd(), TCIFLUSH);
    }
}

using SerialLinkDeathTest = SerialLinkTest;

TEST_F(SerialLinkDeathTest, BrokenPreconditions_StopDevelopmentBuildsWithTheirText) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEBUG_DEATH(link.Open(nullptr, kCom), "pPortOwner != NULL");
    for (unsigned portnr : {0U, CSerialLink::MaxSerialPortNum + 1}) {
        EXPECT_DEBUG_DEATH(link.Open(&owner, portnr),
                           "portnr > 0 && portnr < MaxSerialPortNum\\+1");
    }
    EXPECT_DEBUG_DEATH(link.SendText("@ R 0e #"), "m_hComm != 0");
}

}  // namespace
