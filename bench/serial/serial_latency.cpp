// Measures, over a pseudo-terminal, how long a byte written by the far side takes to reach the
// owner's handler on the user-interface thread (a frame's last byte "#", rounds a little apart,
// so that each byte meets a monitor back in poll() and a user-interface thread asleep, as a
// device's answer does), the cost per byte of a burst, how long a text handed to SendText takes
// to become readable at the far side, and how long the driver holds a byte that ends no frame
// (until the line has been quiet). The driver runs with QtUiThread in a QCoreApplication, the
// hand-off the programs use; beside it, in interleaved runs, minimal_reader (a reader thread and an
// eventfd hand-off) measures the same on a pseudo-terminal of its own. Prints each run and the
// driver's ratios to the baseline, min/median/max.
//
//   serial_latency [rounds] [--runs R]     (defaults: 2000 rounds, 3 runs)
//   serial_latency ROUNDS --receive-only   only the lone bytes, for counting instructions and
//                                          allocations per byte under valgrind

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

#include "common/qt/QtUiThread.h"
#include "common/serial/CSerialLink.h"
#include "common/serial/PortMap.h"
#include "tests/support/Pty.h"

namespace {

using Clock = std::chrono::steady_clock;

using namespace std::chrono_literals;

// A user-interface thread that the main thread runs until a condition holds.
class BenchLoop : public IUiThread {
public:
    virtual bool RunUntil(const std::function<bool()>& done) = 0;
};

// The programs' own hand-off: queued calls into the Qt event loop of this thread.
class QtLoop : public BenchLoop {
public:
    QtLoop() {
        // Wakes the event loop now and then, so that a lost byte ends in a time-out.
        tick_.start(100);
    }
    void Post(std::function<void()> work) override { ui_.Post(std::move(work)); }
    std::unique_ptr<IUiSignal> MakeSignal(std::function<void()> work) override {
        return ui_.MakeSignal(std::move(work));
    }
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

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double Percentile99(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(0.99 * static_cast<double>(v.size() - 1))];
}

struct Figures {
    double handoffMedian = 0;  // far side byte to handler, microseconds
    double burstPerByte = 0;   // microseconds
    double sendMedian = 0;     // SendText to readable at the far side (driver only)
    double heldMedian = 0;     // a byte that ends no frame, to the handler (driver only)
};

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
        if (::write(master, "#", 1) != 1) {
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
std::optional<Figures> MeasureDriver(BenchLoop& loop, int master, int rounds,
                                     bool receiveOnly = false) {
    TimingOwner owner;
    CSerialLink link(loop);
    if (!link.Open(&owner, 1) || !link.StartMonitor()) {
        std::fprintf(stderr, "cannot open COM1: %s\n", link.LastOpenError().c_str());
        return std::nullopt;
    }
    Figures f;
    std::vector<double> handoff;
    for (int i = 0; i < rounds; ++i) {
        std::this_thread::sleep_for(200us);
        const std::size_t before = owner.count;
        const auto sent = Clock::now();
        // The last byte of a device's frame: the driver hands it over at once.
        if (::write(master, "#", 1) != 1 || !loop.RunUntil([&] { return owner.count > before; })) {
            std::fprintf(stderr, "byte %d lost\n", i);
            return std::nullopt;
        }
        handoff.push_back(Microseconds(owner.lastHandled - sent));
    }
    f.handoffMedian = Median(handoff);
    if (receiveOnly) {
        return f;
    }

    // A byte that ends no frame or line waits until the line has been quiet.
    std::vector<double> held;
    for (int i = 0; i < 50; ++i) {
        std::this_thread::sleep_for(5ms);
        const std::size_t before = owner.count;
        const auto sent = Clock::now();
        if (::write(master, "@", 1) != 1 || !loop.RunUntil([&] { return owner.count > before; })) {
            std::fprintf(stderr, "held byte %d lost\n", i);
            return std::nullopt;
        }
        held.push_back(Microseconds(owner.lastHandled - sent));
    }
    f.heldMedian = Median(held);

    // The cost per byte when the monitor hands bytes over back to back.
    const std::string burst = std::string(1999, '0') + '#';
    const std::size_t before = owner.count;
    const auto burstStart = Clock::now();
    if (::write(master, burst.data(), burst.size()) != static_cast<ssize_t>(burst.size()) ||
        !loop.RunUntil([&] { return owner.count >= before + burst.size(); })) {
        std::fprintf(stderr, "burst lost\n");
        return std::nullopt;
    }
    f.burstPerByte =
        Microseconds(owner.lastHandled - burstStart) / static_cast<double>(burst.size());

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
                return std::nullopt;
            }
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            got += n > 0 ? static_cast<std::size_t>(n) : 0;
        }
        send.push_back(Microseconds(Clock::now() - start));
    }
    f.sendMedian = Median(send);
    return f;
}

// minimal_reader's figures for the same number of rounds.
std::optional<Figures> MeasureBaseline(int rounds) {
    QProcess reader;
    reader.start(QStringLiteral(MINIMAL_READER_PATH), {QString::number(rounds)});
    if (!reader.waitForFinished(120000) || reader.exitCode() != 0) {
        std::fprintf(stderr, "minimal_reader failed\n");
        return std::nullopt;
    }
    const QString out = QString::fromUtf8(reader.readAllStandardOutput());
    static const QRegularExpression handoff(QStringLiteral("handoff-median-us ([0-9.]+)"));
    static const QRegularExpression burst(QStringLiteral("burst-per-byte-us ([0-9.]+)"));
    const auto h = handoff.match(out);
    const auto b = burst.match(out);
    if (!h.hasMatch() || !b.hasMatch()) {
        return std::nullopt;
    }
    return Figures{h.captured(1).toDouble(), b.captured(1).toDouble()};
}

void PrintSpread(const char* what, std::vector<double> ratios) {
    std::sort(ratios.begin(), ratios.end());
    std::printf("%-38s min %.2fx  median %.2fx  max %.2fx\n", what, ratios.front(),
                ratios[ratios.size() / 2], ratios.back());
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 2000;
    int runs = 3;
    bool receiveOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--receive-only") {
            receiveOnly = true;
        } else if (std::string(argv[i]) == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else {
            rounds = std::max(10, std::atoi(argv[i]));
        }
    }
    QCoreApplication app(argc, argv);

    TempPortDirectory ports;
    Pty pty;
    if (!pty.Ok() || !portmap::Register(1, pty.SlavePath())) {
        std::perror("pseudo-terminal");
        return 1;
    }
    QtLoop qt;
    if (receiveOnly) {
        return MeasureDriver(qt, pty.MasterFd(), rounds, true) ? 0 : 1;
    }
    const auto floor = KernelFloor(pty.MasterFd(), pty.SlaveFd(), rounds);
    std::printf("far side byte -> plain reader (kernel floor): median %.1f us, p99 %.1f us\n",
                Median(floor), Percentile99(floor));

    std::vector<double> handoffRatios;
    std::vector<double> burstRatios;
    for (int run = 1; run <= runs; ++run) {
        const auto baseline = MeasureBaseline(rounds);
        const auto driver = MeasureDriver(qt, pty.MasterFd(), rounds);
        if (!baseline || !driver) {
            return 1;
        }
        std::printf(
            "run %d: byte -> handler: driver %.1f us, minimal reader %.1f us (%.2fx); burst per "
            "byte: driver %.3f us, minimal reader %.3f us (%.2fx); SendText -> far side %.1f "
            "us; a byte that ends no frame -> handler %.0f us\n",
            run, driver->handoffMedian, baseline->handoffMedian,
            driver->handoffMedian / baseline->handoffMedian, driver->burstPerByte,
            baseline->burstPerByte, driver->burstPerByte / baseline->burstPerByte,
            driver->sendMedian, driver->heldMedian);
        std::fflush(stdout);
        handoffRatios.push_back(driver->handoffMedian / baseline->handoffMedian);
        burstRatios.push_back(driver->burstPerByte / baseline->burstPerByte);
    }
    PrintSpread("byte -> handler, driver/minimal:", handoffRatios);
    PrintSpread("burst per byte, driver/minimal:", burstRatios);
    return 0;
}
