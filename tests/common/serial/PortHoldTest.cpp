#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/serial/CSerialLink.h"
#include "common/serial/PortConnection.h"
#include "common/serial/PortLock.h"
#include "common/serial/PortMap.h"
#include "common/serial/PosixPort.h"
#include "tests/support/FakeMessageBoxes.h"
#include "tests/support/FakePortChoiceView.h"
#include "tests/support/ManualUiThread.h"
#include "tests/support/Pty.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

bool SameSettings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && cfgetispeed(&a) == cfgetispeed(&b) &&
           cfgetospeed(&a) == cfgetospeed(&b) && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

termios SettingsOf(int fd) {
    termios t{};
    ::tcgetattr(fd, &t);
    return t;
}

// A process id that names no process any more.
pid_t DeadPid() {
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(0);
    }
    ::waitpid(child, nullptr, 0);
    return child;
}

std::string LockText(pid_t pid) {
    char text[16];
    std::snprintf(text, sizeof text, "%10ld\n", static_cast<long>(pid));
    return text;
}

class NullOwner : public ISerialOwner {
public:
    void OnReceivedChar(int, unsigned) override {}
    void OnPortError(const std::string& text) override { errors.push_back(text); }
    std::vector<std::string> errors;
};

// A pseudo-terminal in use as a shell's terminal: line editing and echo on, and a line typed
// that the shell has not read yet.
class ShellTerminalTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pty.Ok());
        termios cooked = SettingsOf(pty.SlaveFd());
        cooked.c_iflag |= ICRNL | IXON;
        cooked.c_oflag |= OPOST | ONLCR;
        cooked.c_lflag |= ICANON | ECHO | ECHOE | ISIG | IEXTEN;
        cfsetspeed(&cooked, B38400);
        ASSERT_EQ(::tcsetattr(pty.SlaveFd(), TCSANOW, &cooked), 0);
        before = SettingsOf(pty.SlaveFd());
        ASSERT_TRUE(pty.Write("ls -l\n"));
        ASSERT_EQ(pty.Read(7), "ls -l\r\n");  // the echo
        ASSERT_EQ(pty.PendingInput(), 6);
    }

    Pty pty;
    termios before{};
};

// The scan at start-up and on Search finds the terminal and leaves it as it was.
TEST_F(ShellTerminalTest, PortScan_LeavesSettingsAndTypedInputAsTheyWere) {
    TempPortDirectory ports;
    ASSERT_TRUE(portmap::Register(1, pty.SlavePath()));
    ManualUiThread ui;
    CSerialLink link(ui);
    NullOwner owner;
    FakeMessageBoxes boxes;
    FakePortChoiceView view;
    CPortConnection choice(link, owner, boxes, view, CSerialLink::EV_RXCHAR);
    choice.ScanPorts();
    EXPECT_TRUE(choice.PortsFound());
    EXPECT_TRUE(SameSettings(SettingsOf(pty.SlaveFd()), before));
    EXPECT_EQ(pty.PendingInput(), 6);
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(ShellTerminalTest, OpenAndClose_PutTheTerminalsOwnSettingsBack) {
    TempPortDirectory ports;
    ASSERT_TRUE(portmap::Register(2, pty.SlavePath()));
    ManualUiThread ui;
    NullOwner owner;
    CSerialLink link(ui);
    ASSERT_TRUE(link.Open(&owner, 2));
    const termios held = SettingsOf(pty.SlaveFd());
    EXPECT_EQ(held.c_lflag & (ICANON | ECHO), 0U);
    EXPECT_EQ(cfgetospeed(&held), B115200);
    ASSERT_TRUE(link.StartMonitor());
    link.Close();
    EXPECT_TRUE(SameSettings(SettingsOf(pty.SlaveFd()), before));
    // The same when the link goes without a Close, and when a second Open replaces the port.
    {
        CSerialLink other(ui);
        ASSERT_TRUE(other.Open(&owner, 2));
    }
    EXPECT_TRUE(SameSettings(SettingsOf(pty.SlaveFd()), before));
    Pty second;
    ASSERT_TRUE(portmap::Register(3, second.SlavePath()));
    ASSERT_TRUE(link.Open(&owner, 2));
    ASSERT_TRUE(link.Open(&owner, 3));
    EXPECT_TRUE(SameSettings(SettingsOf(pty.SlaveFd()), before));
    EXPECT_TRUE(owner.errors.empty());
}

// Lock files go to a folder of the test's own; the terminal stands for a serial port.
class PortLockTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(pty.Ok()); }
    std::string LockPath(const std::string& devicePath) const {
        return locks.Path(portlock::LockFileNames(devicePath).front());
    }
    std::string Held(const std::string& path) const {
        std::ifstream file(path);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
    TempDir locks;
    Pty pty;
};

TEST_F(PortLockTest, LockFileNames_AreTheDevicesOwnNameAndTheNameGiven) {
    EXPECT_EQ(portlock::LockFileNames("/dev/null"), std::vector<std::string>{"LCK..null"});
    const std::string link = locks.Path("usb-FTDI_A5-if00-port0");
    fs::create_symlink("/dev/null", link);
    EXPECT_EQ(portlock::LockFileNames(link),
              (std::vector<std::string>{"LCK..null", "LCK..usb-FTDI_A5-if00-port0"}));
}

TEST_F(PortLockTest, HeldPort_WritesItsLockFileWhileHeldAndRemovesIt) {
    const std::string file = LockPath(pty.SlavePath());
    int error = 0;
    {
        posixport::HeldPort port = posixport::HeldPort::Open(pty.SlavePath(), error, locks.Root());
        ASSERT_TRUE(port.Valid()) << error;
        EXPECT_EQ(Held(file), LockText(::getpid()));
        // This program's own file is no reason to call the port busy for a probe of its own.
        EXPECT_EQ(portlock::Holder(pty.SlavePath(), locks.Root()), 0);
    }
    EXPECT_FALSE(fs::exists(file));
}

// A lock file of a live process keeps the port out of reach, whatever name it was locked by and
// in whichever form the pid is written; one of a process that has ended is taken over.
TEST_F(PortLockTest, LockFileOfAnotherProgram_BusyWhileItLivesTakenOverWhenStale) {
    const std::string byId = locks.Path("by-id-name");
    fs::create_symlink(pty.SlavePath(), byId);
    const termios before = SettingsOf(pty.SlaveFd());
    const pid_t live = ::getppid();
    std::string binaryPid(4, '\0');
    std::memcpy(binaryPid.data(), &live, 4);

    struct Case {
        const char* what;
        std::string file;
        std::string content;
        bool busy;
    };
    const Case cases[] = {
        {"live, device's name", LockPath(pty.SlavePath()), LockText(live), true},
        {"live, name given", locks.Path("LCK..by-id-name"), LockText(live), true},
        {"live, binary pid", LockPath(pty.SlavePath()), binaryPid, true},
        {"being written", LockPath(pty.SlavePath()), "", true},
        {"ended process", LockPath(pty.SlavePath()), LockText(DeadPid()), false},
        {"no pid in it", LockPath(pty.SlavePath()), "garbage\n", false},
        // Numbers no process can have: neither wraps to a live process (2^32 + 1 to init) nor
        // reads as a file being written.
        {"above 32 bits", LockPath(pty.SlavePath()), "4294967297\n", false},
        {"beyond long", LockPath(pty.SlavePath()), "99999999999999999999\n", false},
        {"negative", LockPath(pty.SlavePath()), "        -1\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        locks.Write(fs::path(c.file).filename().string(), c.content);
        EXPECT_EQ(posixport::Probe(byId, locks.Root()), c.busy ? EBUSY : 0);
        int error = 0;
        posixport::HeldPort port = posixport::HeldPort::Open(byId, error, locks.Root());
        EXPECT_EQ(port.Valid(), !c.busy);
        if (c.busy) {
            EXPECT_EQ(error, EBUSY);
            EXPECT_TRUE(SameSettings(SettingsOf(pty.SlaveFd()), before));
            EXPECT_EQ(Held(c.file), c.content);  // another's file is left alone
        } else {
            EXPECT_EQ(Held(LockPath(pty.SlavePath())), LockText(::getpid()));
        }
        port.Reset();
        fs::remove(c.file);
    }
}

TEST_F(PortLockTest, AdvisoryLockOfAnotherProgram_BusyAndNoLockFileLeft) {
    UniqueFd other(::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK));
    ASSERT_EQ(::flock(other.Get(), LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(posixport::Probe(pty.SlavePath(), locks.Root()), EBUSY);
    int error = 0;
    EXPECT_FALSE(posixport::HeldPort::Open(pty.SlavePath(), error, locks.Root()).Valid());
    EXPECT_EQ(error, EBUSY);
    EXPECT_TRUE(fs::is_empty(locks.Root()));
}

TEST_F(PortLockTest, ReleasedFile_IsRemovedOnlyWhileItStillNamesThisProcess) {
    int error = 0;
    portlock::LockFile lock = portlock::LockFile::Take(pty.SlavePath(), error, locks.Root());
    ASSERT_FALSE(lock.Failed());
    locks.Write(fs::path(lock.Path()).filename().string(), LockText(::getppid()));
    lock.Release();
    EXPECT_TRUE(fs::exists(LockPath(pty.SlavePath())));
    // No lock directory: the port is still taken, held by the advisory lock alone.
    portlock::LockFile none = portlock::LockFile::Take(pty.SlavePath(), error, locks.Path("none"));
    EXPECT_FALSE(none.Failed());
    EXPECT_EQ(none.Path(), "");
}

}  // namespace
