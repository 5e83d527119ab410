// What `lumarixctl status` spends inside the process over a pseudo-terminal: opening the link,
// reading the whole state (three requests, each waiting for the device's reply) and closing,
// 20 times; beside it, as the baseline, a minimal exchange of the same three requests on the
// raw port with blocking reads. The whole process, start to exit, is timed from outside.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "common/serial/PortMap.h"
#include "headless/DeviceSession.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TempDir.h"

namespace {

constexpr unsigned kCom = 17;
constexpr int kRuns = 20;

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Writes `request` and reads up to the "#" of its reply.
bool Exchange(int fd, const char* request) {
    if (::write(fd, request, std::char_traits<char>::length(request)) < 0) {
        return false;
    }
    char c = 0;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 2000) <= 0 || ::read(fd, &c, 1) != 1) {
            return false;
        }
        if (c == '#') {
            return true;
        }
    }
}

double Baseline(const std::string& path) {
    QElapsedTimer clock;
    clock.start();
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    ::cfsetspeed(&t, B115200);
    ::tcsetattr(fd, TCSANOW, &t);
    const bool ok =
        Exchange(fd, "@ R 0e #") && Exchange(fd, "@ R 40 #") && Exchange(fd, "@ R 10 #");
    ::close(fd);
    return ok ? clock.nsecsElapsed() * 1e-6 : -1;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    TempDir config;
    setenv("XDG_CONFIG_HOME", config.Root().c_str(), 1);
    SimProcess sim({"--com", std::to_string(kCom), "--stdin", "-q"}, config.Root());
    if (!sim.WaitFor("ready")) {
        std::fprintf(stderr, "switcher-sim did not start:\n%s\n", sim.Output().c_str());
        return 1;
    }
    const std::string path = portmap::DevicePath(kCom).value_or("");
    LinkAddress link;
    link.com = kCom;
    std::vector<double> open, read, close, total, baseline;
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer clock;
        clock.start();
        DeviceSession session;
        std::string error;
        if (!session.Open(link, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        const double opened = clock.nsecsElapsed() * 1e-6;
        const auto r = session.RunToEnd([&](auto done) { session.ReadState(done); });
        const double readAt = clock.nsecsElapsed() * 1e-6;
        if (!r.ok) {
            std::fprintf(stderr, "%s\n", r.text.c_str());
            return 1;
        }
        session.Close();
        const double closed = clock.nsecsElapsed() * 1e-6;
        open.push_back(opened);
        read.push_back(readAt - opened);
        close.push_back(closed - readAt);
        total.push_back(closed);
        baseline.push_back(Baseline(path));
    }
    std::printf("status over a pseudo-terminal, %d runs, medians in ms:\n", kRuns);
    std::printf(
        "  open %.3f, read the whole state %.3f (three requests, waiting for the "
        "device), close %.3f, total %.3f\n",
        Median(open), Median(read), Median(close), Median(total));
    std::printf("  baseline, the same three requests on the raw port: %.3f; ratio %.2f\n",
                Median(baseline), Median(total) / Median(baseline));
    return 0;
}
