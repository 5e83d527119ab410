// The floor for the serial driver's hand-off: a reader thread that reads what a pseudo-terminal
// holds and hands it to the main thread through an eventfd, waiting on a second one until the
// main thread has handled it byte by byte; no toolkit, no queue, no locks. serial_latency runs
// it beside the driver.
//
//   minimal_reader [rounds]   prints "handoff-median-us X" and "burst-per-byte-us Y"
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

void Signal(int fd) {
    const std::uint64_t one = 1;
    while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

// Waits until `fd` is signalled (or `stop` is readable) and takes its count.
bool WaitFor(int fd) {
    pollfd wait{fd, POLLIN, 0};
    while (::poll(&wait, 1, 5000) < 0 && errno == EINTR) {
    }
    std::uint64_t count = 0;
    return ::read(fd, &count, sizeof count) == sizeof count;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(10, std::atoi(argv[1])) : 5000;
    int master = -1;
    int slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        std::perror("openpty");
        return 1;
    }
    termios tio{};
    ::tcgetattr(slave, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(slave, TCSANOW, &tio);
    const int ready = ::eventfd(0, EFD_CLOEXEC);
    const int handled = ::eventfd(0, EFD_CLOEXEC);

    unsigned char chunk[4096];
    std::size_t chunkLength = 0;
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop) {
            pollfd wait{slave, POLLIN, 0};
            if (::poll(&wait, 1, 100) != 1) {
                continue;
            }
            const ssize_t got = ::read(slave, chunk, sizeof chunk);
            if (got > 0) {
                chunkLength = static_cast<std::size_t>(got);
                Signal(ready);
                WaitFor(handled);
            }
        }
    });

    std::size_t count = 0;
    Clock::time_point lastHandled;
    // The main thread's loop: one hand-off, its bytes handled one by one.
    const auto handOne = [&] {
        if (!WaitFor(ready)) {
            return false;
        }
        for (std::size_t i = 0; i < chunkLength; ++i) {
            lastHandled = Clock::now();
            ++count;
        }
        Signal(handled);
        return true;
    };

    std::vector<double> us;
    for (int i = 0; i < rounds; ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        const auto sent = Clock::now();
        const std::size_t before = count;
        if (::write(master, "#", 1) != 1) {  // the last byte of a device's frame
            return 1;
        }
        while (count == before) {
            if (!handOne()) {
                return 1;
            }
        }
        us.push_back(std::chrono::duration<double, std::micro>(lastHandled - sent).count());
    }
    std::sort(us.begin(), us.end());
    std::printf("handoff-median-us %.2f\n", us[us.size() / 2]);

    const std::string burst = std::string(1999, '0') + '#';
    const std::size_t before = count;
    const auto start = Clock::now();
    if (::write(master, burst.data(), burst.size()) != static_cast<ssize_t>(burst.size())) {
        return 1;
    }
    while (count < before + burst.size()) {
        if (!handOne()) {
            return 1;
        }
    }
    std::printf("burst-per-byte-us %.4f\n",
                std::chrono::duration<double, std::micro>(lastHandled - start).count() /
                    static_cast<double>(burst.size()));
    stop = true;
    reader.join();
    return 0;
}
