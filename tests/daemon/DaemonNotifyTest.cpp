// lumarixd's messages to systemd, caught on a datagram socket of the test's own that
// NOTIFY_SOCKET names, with a switcher-sim on loopback UDP and a real broker.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/daemon/BrokerProcess.h"
#include "tests/support/PrivateLoopback.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TempDir.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What systemd's side of NOTIFY_SOCKET sees: every line of every datagram, in order.
class NotifySocket {
public:
    explicit NotifySocket(const std::string& path) : fd_(socket(AF_UNIX, SOCK_DGRAM, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        EXPECT_LT(path.size(), sizeof address.sun_path);
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    }
    ~NotifySocket() { close(fd_); }
    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;

    // Reads until `line` comes after what earlier waits consumed; true when it came in time.
    bool WaitFor(const std::string& line, std::chrono::milliseconds timeout = 20s) {
        const auto end = Clock::now() + timeout;
        for (;;) {
            for (; consumed_ < lines_.size(); ++consumed_) {
                if (lines_[consumed_] == line) {
                    ++consumed_;
                    return true;
                }
            }
            if (!Receive(end)) {
                return false;
            }
        }
    }

    std::size_t Count(const std::string& line) const {
        return std::count(lines_.begin(), lines_.end(), line);
    }
    // What came, for a failure's message.
    std::string All() const {
        std::string all;
        for (const auto& line : lines_) {
            all += line + "\n";
        }
        return all;
    }

private:
    bool Receive(Clock::time_point end) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        pollfd waiting{fd_, POLLIN, 0};
        if (left.count() <= 0 || poll(&waiting, 1, static_cast<int>(left.count())) != 1) {
            return false;
        }
        char datagram[4096];
        const ssize_t size = recv(fd_, datagram, sizeof datagram, 0);
        if (size < 0) {
            return false;
        }
        std::string text(datagram, static_cast<std::size_t>(size));
        for (std::size_t at = 0; at <= text.size();) {
            const std::size_t next = std::min(text.find('\n', at), text.size());
            if (next > at) {
                lines_.push_back(text.substr(at, next - at));
            }
            at = next + 1;
        }
        return true;
    }

    int fd_;
    std::vector<std::string> lines_;
    std::size_t consumed_ = 0;
};

class DaemonNotifyTest : public ::testing::Test {
protected:
    // systemd's WatchdogSec, of which the service pings at half.
    static constexpr auto kWatchdog = 400ms;

    void SetUp() override {
        udpPort_ = FreeLoopbackPort(SOCK_DGRAM);
        setenv("XDG_RUNTIME_DIR", home_.Root().c_str(), 1);
        setenv("XDG_STATE_HOME", home_.Path("state").c_str(), 1);
        sim_ = std::make_unique<SimProcess>(
            std::vector<std::string>{"--udp", udpAddress_, "--udp-port", std::to_string(udpPort_)},
            home_.Root());
        ASSERT_TRUE(sim_->WaitFor("ready"));
    }

    // The service with systemd's variables; `watchdogPid` names the process meant to ping.
    // Without `broker` the site has the HTTP side only.
    std::unique_ptr<SimProcess> StartDaemon(const std::string& watchdogPid = {},
                                            bool broker = true) {
        const std::string frontEnd =
            broker ? "[broker]\nhost = 127.0.0.1\nport = " + std::to_string(broker_.Port()) +
                         "\nclient_id = notify-" + std::to_string(udpPort_) + "\n"
                   : "[http]\nlisten = 127.0.0.1:" + std::to_string(FreeLoopbackPort(SOCK_STREAM)) +
                         "\n";
        const std::string config = frontEnd + "\n[device.rack]\nlink = udp:" + udpAddress_ + ":" +
                                   std::to_string(udpPort_) + "\n";
        // Only the service sees them: Debian's broker would tell the socket it is ready too.
        setenv("NOTIFY_SOCKET", socketPath_.c_str(), 1);
        setenv("WATCHDOG_USEC", std::to_string(kWatchdog.count() * 1000).c_str(), 1);
        if (watchdogPid.empty()) {
            unsetenv("WATCHDOG_PID");
        } else {
            setenv("WATCHDOG_PID", watchdogPid.c_str(), 1);
        }
        auto daemon = std::make_unique<SimProcess>(
            std::vector<std::string>{"--foreground", "--config", home_.Write("d.conf", config)},
            home_.Root(), std::vector<std::string>{}, LUMARIXD_PATH);
        for (const char* name : {"NOTIFY_SOCKET", "WATCHDOG_USEC", "WATCHDOG_PID"}) {
            unsetenv(name);
        }
        return daemon;
    }

    TempDir home_;
    const std::string socketPath_ = home_.Path("notify");
    NotifySocket systemd_{socketPath_};
    const std::string udpAddress_ = PrivateLoopback();
    int udpPort_ = 0;
    BrokerProcess broker_;
    std::unique_ptr<SimProcess> sim_;
};

TEST_F(DaemonNotifyTest, ReadyStatusWatchdogReloadAndStop) {
    auto daemon = StartDaemon();
    ASSERT_TRUE(systemd_.WaitFor("READY=1")) << daemon->Output();
    const auto ready = Clock::now();
    EXPECT_TRUE(systemd_.WaitFor("STATUS=1 device, 1 online, broker connected"))
        << systemd_.All() << daemon->Output();

    // Pings at half the interval: a few come, and never faster than that pace allows.
    for (int ping = 0; ping < 4; ++ping) {
        ASSERT_TRUE(systemd_.WaitFor("WATCHDOG=1")) << systemd_.All();
    }
    const auto elapsed = Clock::now() - ready;
    EXPECT_LE(systemd_.Count("WATCHDOG=1"), 2 + static_cast<std::size_t>(elapsed / (kWatchdog / 3)))
        << systemd_.All();

    kill(daemon->Pid(), SIGHUP);
    EXPECT_TRUE(systemd_.WaitFor("RELOADING=1")) << systemd_.All();
    EXPECT_TRUE(systemd_.WaitFor("READY=1")) << systemd_.All() << daemon->Output();

    EXPECT_EQ(daemon->Terminate(), 0);
    EXPECT_TRUE(systemd_.WaitFor("STOPPING=1")) << systemd_.All();
}

// The ordinary boot race: the service is ready before the broker is up, and says so. And a
// watchdog meant for another process (one that detached from it) is not pinged.
TEST_F(DaemonNotifyTest, ReadyWithoutTheBrokerAndNoPingsForAnotherProcess) {
    broker_.Stop();
    auto daemon = StartDaemon(std::to_string(getpid()));
    ASSERT_TRUE(systemd_.WaitFor("READY=1")) << daemon->Output();
    EXPECT_TRUE(systemd_.WaitFor("STATUS=1 device, 1 online, broker not connected"))
        << systemd_.All() << daemon->Output();
    broker_.Start();
    EXPECT_TRUE(systemd_.WaitFor("STATUS=1 device, 1 online, broker connected", 30s))
        << systemd_.All() << daemon->Output();
    EXPECT_EQ(systemd_.Count("WATCHDOG=1"), 0U) << systemd_.All();
}

TEST_F(DaemonNotifyTest, ASiteWithoutBrokerSaysSo) {
    auto daemon = StartDaemon({}, false);
    ASSERT_TRUE(systemd_.WaitFor("READY=1")) << daemon->Output();
    EXPECT_TRUE(systemd_.WaitFor("STATUS=1 device, 1 online, broker not configured"))
        << systemd_.All() << daemon->Output();
    EXPECT_EQ(daemon->Terminate(), 0);
}

}  // namespace
