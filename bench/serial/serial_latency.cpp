// Measures, over a pseudo-terminal, how long a byte written by the far side takes to reach the
// owner's handler on the user-interface thread, and how long a text handed to SendText takes to
// become readable at the far side. Prints median and 99th percentile in microseconds, once with
// a plain condition-variable loop as the user-interface thread and once with QtUiThread in a
// QCoreApplication, the hand-off the programs use. Rounds are a little apart, so that each byte
// meets a monitor back in poll() and a user-interface thread asleep, as a device's answer does.
//
//   serial_latency [rounds]

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QTimer>

#include "common/qt/QtUiThread.h"
#include "common/serial/CSerialLink.h"
#include "common/serial/PortMap.h"
#include "tests/support/ManualUiThread.h"
#include "tests/support/Pty.h"

namespace {

using Clock = std::chrono::steady_clock;

using namespace std::chrono_literals;

// A user-interface thread that the main thread runs until a condition holds.
class BenchLoop : public IUiThread {
public:
    virtual bool RunUntil(const std::function<bool()>& done) = 0;
};

// Posted work in a queue under a condition variable.
class PlainLoop : public BenchLoop {
public:
    void Post(std::function<void()> work) override { ui_.Post(std::move(work)); }
    bool RunUntil(const std::function<bool()>& done) override { return ui_.RunUntil(done); }

private:
    ManualUiThread ui_;
};

// The programs' own hand-off: queued calls into the Qt event loop of this thread.
class QtLoop : public BenchLoop {
public:
    QtLoop() {
        // Wakes the event loop now and then, so that a lost byte ends in a time-out.
        tick_.start(100);
    }
    void Post(std::function<void()> work) override { ui_.Post(std::move(work)); }
    bool RunUntil(const std::function<bool()>& done) override {
        const auto end = Clock::now() + 5s;
        while (!done()) {
            if (Clock::now() >= end) {
                return false;
            }
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        return true;
    }

private:
    QtUiThread ui_;
    QTimer tick_;
};

class TimingOwner : public ISerialOwner {
public:
    void OnReceivedChar(int, unsigned) override {
        lastHandled = Clock::now();
        ++count;
    }
    void OnPortError(const std::string& text) override { std::fprintf(stderr, "%s", text.c_str()); }
    Clock::time_point lastHandled;
    std::size_t count = 0;
};

void Print(const char* what, std::vector<double> us) {
    std::sort(us.begin(), us.end());
    const auto at = [&](double q) {
        return us[static_cast<std::size_t>(q * static_cast<double>(us.size() - 1))];
    };
    std::printf("%-44s median %7.1f us   p99 %7.1f us   (n=%zu)\n", what, at(0.5), at(0.99),
                us.size());
}

double Microseconds(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

// The floor set by the kernel: far side to a thread blocked in poll() on the slave, with no
// driver in between. The driver's own share is what its figure adds to this one.
std::vector<double> KernelFloor(int master, int slave, int rounds) {
    std::atomic<long> seen{0};
    std::atomic<Clock::rep> readAt{0};
    std::thread reader([&] {
        for (long n = 0; n < rounds;) {
            pollfd wait{slave, POLLIN, 0};
            char byte = 0;
            if (::poll(&wait, 1, 5000) == 1 && ::read(slave, &byte, 1) == 1) {
                readAt = Clock::now().time_since_epoch().count();
                seen = ++n;
            }
        }
    });
    std::vector<double> us;
    for (long i = 0; i < rounds; ++i) {
        std::this_thread::sleep_for(200us);
        const auto sent = Clock::now();
        if (::write(master, "@", 1) != 1) {
            break;
        }
        while (seen.load() <= i) {
        }
        us.push_back(Microseconds(Clock::duration(readAt.load()) - sent.time_since_epoch()));
    }
    reader.join();
    return us;
}

// The driver on COM 1 through `loop`: far side to handler, a burst, SendText to far side.
bool MeasureDriver(const char* loopName, BenchLoop& loop, int master, int rounds) {
    std::printf("through %s:\n", loopName);
    TimingOwner owner;
    CSerialLink link(loop);
    if (!link.Open(&owner, 1) || !link.StartMonitor()) {
        std::fprintf(stderr, "cannot open COM1: %s\n", link.LastOpenError().c_str());
        return false;
    }

    std::vector<double> handoff;
    for (int i = 0; i < rounds; ++i) {
        std::this_thread::sleep_for(200us);
        const std::size_t before = owner.count;
        const auto sent = Clock::now();
        if (::write(master, "@", 1) != 1 || !loop.RunUntil([&] { return owner.count > before; })) {
            std::fprintf(stderr, "byte %d lost\n", i);
            return false;
        }
        handoff.push_back(Microseconds(owner.lastHandled - sent));
    }
    Print("  far side byte -> handler", handoff);

    // The cost per byte when the monitor hands bytes over back to back.
    const std::string burst(2000, '0');
    const std::size_t before = owner.count;
    const auto burstStart = Clock::now();
    if (::write(master, burst.data(), burst.size()) != static_cast<ssize_t>(burst.size()) ||
        !loop.RunUntil([&] { return owner.count >= before + burst.size(); })) {
        std::fprintf(stderr, "burst lost\n");
        return false;
    }
    std::printf("%-44s %7.2f us per byte\n", "  burst of 2000 bytes -> handler",
                Microseconds(owner.lastHandled - burstStart) / static_cast<double>(burst.size()));

    const std::string text = "@ T 12 02  #";
    std::vector<double> send;
    for (int i = 0; i < rounds; ++i) {
        std::this_thread::sleep_for(200us);
        const auto start = Clock::now();
        link.SendText(text);
        std::size_t got = 0;
        char buffer[64];
        while (got < text.size()) {
            pollfd wait{master, POLLIN, 0};
            if (::poll(&wait, 1, 5000) != 1) {
                std::fprintf(stderr, "text %d lost\n", i);
                return false;
            }
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            got += n > 0 ? static_cast<std::size_t>(n) : 0;
        }
        send.push_back(Microseconds(Clock::now() - start));
    }
    Print("  SendText -> readable at far side", send);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(10, std::atoi(argv[1])) : 5000;
    QCoreApplication app(argc, argv);

    TempPortDirectory ports;
    Pty pty;
    if (!pty.Ok() || !portmap::Register(1, pty.SlavePath())) {
        std::perror("pseudo-terminal");
        return 1;
    }
    Print("far side byte -> plain reader (kernel floor)",
          KernelFloor(pty.MasterFd(), pty.SlaveFd(), rounds));

    PlainLoop plain;
    QtLoop qt;
    const bool ok = MeasureDriver("a condition-variable loop", plain, pty.MasterFd(), rounds) &&
                    MeasureDriver("QtUiThread in a QCoreApplication", qt, pty.MasterFd(), rounds);
    return ok ? 0 : 1;
}
