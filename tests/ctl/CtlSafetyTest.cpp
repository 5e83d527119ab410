// lumarixctl refusing what would do harm or nothing, and ending cleanly whatever happens to its
// output or its link.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <optional>

#include "common/serial/PortLock.h"
#include "common/serial/PortMap.h"
#include "common/serial/PosixPort.h"
#include "tests/ctl/CtlFixture.h"
#include "tests/ctl/CtlProcess.h"
#include "tests/support/FreePort.h"

namespace {

namespace fs = std::filesystem;

// The line settings of a terminal, read through a descriptor of the test's own.
std::optional<termios> SettingsOf(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios t{};
    const bool ok = fd >= 0 && ::tcgetattr(fd, &t) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    return ok ? std::optional<termios>(t) : std::nullopt;
}

bool SameSettings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && cfgetospeed(&a) == cfgetospeed(&b);
}

// The port as lumarixctl leaves it: no lock file of any name, the terminal's own settings.
void ExpectReleased(const std::string& device, const termios& before) {
    for (const std::string& name : portlock::LockFileNames(device)) {
        EXPECT_FALSE(fs::exists(std::string(portlock::kLockDirectory) + "/" + name)) << name;
    }
    const auto after = SettingsOf(device);
    ASSERT_TRUE(after);
    EXPECT_TRUE(SameSettings(*after, before)) << "the terminal settings are put back";
    EXPECT_EQ(posixport::Probe(device), 0);
}

// `pipeline` in bash with $0 as lumarixctl; its stdout and the exit status of lumarixctl, the
// first command of the pipe, as the last line "status N".
QProcess* StartPipeline(QProcess& p, const char* pipeline) {
    p.start(QStringLiteral("bash"),
            {QStringLiteral("-c"),
             QString::fromLatin1(pipeline) + QStringLiteral("; echo \"status ${PIPESTATUS[0]}\""),
             QStringLiteral(LUMARIXCTL_PATH)});
    return &p;
}

TEST_F(CtlTest, ClosedOutput_EndsTheCommandCleanlyWithThePortPutBack) {
    SimProcess& sim = Sim(20);
    const std::string device = portmap::DevicePath(20).value_or("");
    const auto before = SettingsOf(device);
    ASSERT_TRUE(before) << device;

    // A reader that takes one line and goes: the next frame finds the pipe closed.
    QProcess monitor;
    StartPipeline(monitor, "\"$0\" --port COM20 monitor | head -1");
    monitor.setReadChannel(QProcess::StandardError);
    ASSERT_TRUE(monitor.waitForReadyRead(10000)) << "the monitor says it runs";
    for (int i = 0; i < 50 && !monitor.waitForFinished(100); ++i) {
        sim.Command("raw @ 12 02 #");
    }
    ASSERT_EQ(monitor.state(), QProcess::NotRunning) << "the monitor ended by itself";
    const std::string out = monitor.readAllStandardOutput().toStdString();
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2) << out;
    EXPECT_NE(out.find("\nstatus 0\n"), std::string::npos) << out;
    ExpectReleased(device, *before);

    // A reader that is gone before the first line.
    QProcess status;
    StartPipeline(status, "\"$0\" --port COM20 status | true");
    ASSERT_TRUE(status.waitForFinished(10000));
    EXPECT_EQ(status.readAllStandardOutput().toStdString(), "status 0\n");
    ExpectReleased(device, *before);
}

TEST_F(CtlTest, FailedLink_EndsTheMonitor_WithStatus3WhenItCannotBeSetUpAnd1WhenTheDeviceGoes) {
    const QString firmware = QString::fromStdString(config.Write("fw.slg", "line\n"));
    for (const QStringList& command : {Q({"monitor"}), Q({"flash"}) << firmware}) {
        const CtlResult devNull = RunCtl(Q({"--port", "/dev/null"}) + command, 10000);
        EXPECT_EQ(devNull.status, 3) << devNull.err;
        EXPECT_NE(devNull.err.find("cannot be set up as a serial port"), std::string::npos)
            << devNull.err;
    }

    SimProcess& sim = Sim(21);
    QProcess monitor;
    monitor.start(QStringLiteral(LUMARIXCTL_PATH), Q({"--port", "COM21", "monitor"}));
    monitor.setReadChannel(QProcess::StandardError);
    ASSERT_TRUE(monitor.waitForReadyRead(10000)) << "the monitor says it runs";
    sim.Terminate();
    ASSERT_TRUE(monitor.waitForFinished(5000)) << "the monitor ends with its device";
    EXPECT_EQ(monitor.exitCode(), 1);
    const std::string err = monitor.readAllStandardError().toStdString();
    EXPECT_NE(err.find("lumarixctl: WARNING: ReadFile() Failed"), std::string::npos) << err;
    EXPECT_EQ(err.find("ReadFile()"), err.rfind("ReadFile()")) << "said once: " << err;
}

// Each refusal comes before anything is sent, with its own status and a reason.
TEST_F(CtlTest, WhatCannotBeMeant_IsRefusedBeforeAnythingIsSent) {
    SimProcess& sim = Sim(22);
    const std::string fifo = config.Path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string inputs;
    for (int i = 0; i < 8; ++i) {
        inputs += std::string(i > 0 ? "," : "") + R"({"mode_code":)" + (i == 7 ? "12" : "1") +
                  R"(,"options":2})";
    }
    const std::string mode12 =
        config.Write("mode12.json", R"({"format":"lumarix-preset","version":1,"name":"Hall",)"
                                    R"("routes":[1,2,3,4,5,6,7,8],"inputs":[)" +
                                        inputs + "]}");
    struct Case {
        QStringList args;
        int status;
        const char* text;
    };
    const QString com = QStringLiteral("COM22");
    const Case cases[] = {
        // Octal to other tools (broadcast and multicast links are refused inside network
        // namespaces, in the search's tests).
        {Q({"--udp", "127.0.0.01", "status"}), 2, "is no UDP address"},
        // IP records no device can have.
        {Q({"ip", "--mask", "255.0.255.0"}), 2, "255.0.255.0 is no net mask"},
        {Q({"ip", "--address", "0.0.0.0"}), 2, "unspecified"},
        {Q({"ip", "--address", "255.255.255.255"}), 2, "broadcast"},
        {Q({"ip", "--address", "010.0.0.1"}), 2, "--address takes four octets"},
        {Q({"ip", "--address", "192.168.5.0", "--mask", "255.255.255.0"}), 2,
         "is the address of its network"},
        {Q({"ip", "--address", "192.168.5.255", "--mask", "255.255.255.0"}), 2,
         "is the broadcast address of its network"},
        {Q({"ip", "--gateway", "224.1.1.1"}), 2, "multicast"},
        // The sim's address is 127.x.y.z under 255.255.255.0: a host mask makes it a network.
        {Q({"ip", "--mask", "255.255.255.255"}), 2, "(the address is the device's)"},
        // Options that would do nothing.
        {Q({"edid", "1", "--hdr"}), 2, "the EDID options go with a mode"},
        {Q({"edid", "1", "copy", "2", "--hdr"}), 2, "takes no options"},
        {Q({"edid", "1", "Copy From TV3", "--deep", "30"}), 2, "takes no options"},
        // Files.
        {Q({"preset", "save"}) << QString::fromStdString(fifo), 4, "not a regular file"},
        {Q({"preset", "load"}) << QString::fromStdString(mode12), 4, "\"mode_code\" of 0-11"},
    };
    for (const auto& c : cases) {
        QStringList args = c.args;
        if (!args.contains(QStringLiteral("--udp"))) {
            args = QStringList{QStringLiteral("--port"), com} + args;
        }
        const CtlResult r = RunCtl(args);
        EXPECT_EQ(r.status, c.status) << args.join(QLatin1Char(' ')).toStdString() << r.err;
        EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
    }
    EXPECT_FALSE(sim.Said("<- @ T") || sim.Said("<- @T")) << "nothing was written to the device:\n"
                                                          << sim.Output();
    struct stat info {};
    ASSERT_EQ(::lstat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "the FIFO is left as it was";
}

// Over the network a new address can cut the link: the window asks first, and so does ip.
TEST_F(CtlTest, IpOverUdp_AsksFirst_AndWritesWithYes) {
    const std::string port = std::to_string(FreeLoopbackPort());
    auto& sim = sims.emplace_back(std::make_unique<SimProcess>(
        std::vector<std::string>{"--udp", "127.0.0.1", "--udp-port", port, "--stdin"},
        config.Root()));
    ASSERT_TRUE(sim->WaitFor("ready"));
    const QStringList udp{QStringLiteral("--udp"),
                          QStringLiteral("127.0.0.1:") + QString::fromStdString(port)};
    CtlResult r = RunCtl(udp + Q({"ip", "--gateway", "127.0.0.254"}));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("give --yes"), std::string::npos) << r.err;
    EXPECT_FALSE(sim->Said("<- @T40")) << sim->Output();

    r = RunCtl(udp + Q({"--yes", "--json", "ip", "--gateway", "127.0.0.254"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(sim->WaitFor("<- @T40")) << sim->Output();
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(r.out))
                  .object()[QStringLiteral("gateway")]
                  .toString(),
              QStringLiteral("127.0.0.254"))
        << r.out;
}

}  // namespace

// A signal that comes while the port is being opened and set up: the port is still put back.
TEST_F(CtlTest, SignalWhileThePortOpens_LeavesThePortPutBack) {
    Sim(23, {"--fault", "delay=3000", "--quiet"});
    const std::string device = portmap::DevicePath(23).value_or("");
    const auto before = SettingsOf(device);
    ASSERT_TRUE(before) << device;
    const std::string lock =
        std::string(portlock::kLockDirectory) + "/" + portlock::LockFileNames(device).front();
    ASSERT_FALSE(fs::exists(lock)) << "no lock file before the test";
    for (int attempt = 0; attempt < 20; ++attempt) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::execl(LUMARIXCTL_PATH, LUMARIXCTL_PATH, "--port", "COM23", "route", "3", "6",
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // The moment the lock file appears the port is being set up.
        for (int i = 0; i < 2000000 && !fs::exists(lock); ++i) {
        }
        ::kill(pid, SIGTERM);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ExpectReleased(device, *before);
        RemoveLockFilesOf(pid);  // what a failing run left
        if (HasFailure()) {
            break;
        }
    }
}

namespace {

// lumarixctl with arguments byte for byte (QProcess would pass them as UTF-8); its exit status.
int RunCtlBytes(std::vector<std::string> args) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        std::vector<char*> argv{const_cast<char*>(LUMARIXCTL_PATH)};
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        ::execv(LUMARIXCTL_PATH, argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// A file name in another encoding than UTF-8 (Latin-1 here): flash reads that file, and a preset
// (read and written through Qt, which takes names as UTF-8) refuses it rather than use another.
TEST_F(CtlTest, FileNameThatIsNoUtf8_IsTheFileGivenOrRefused) {
    const std::string firmware = config.Write("Caf\xe9.slg", "line\n");
    EXPECT_EQ(RunCtlBytes({"--port", "/dev/null", "flash", firmware}), 3)
        << "the file is found; /dev/null is no serial port";

    Sim(24, {"--quiet"});
    const std::string preset = config.Path("Caf\xe9.json");
    for (const char* verb : {"save", "load"}) {
        EXPECT_EQ(RunCtlBytes({"--port", "COM24", "preset", verb, preset}), 4) << verb;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(config.Root()), fs::directory_iterator()), 2)
        << "the firmware file and the port map, nothing else";
}
