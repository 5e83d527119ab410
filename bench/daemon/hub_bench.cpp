// A route command through the site hub to the device's confirmation (locks checked, the change
// stored in the site's SQLite file, the event published), next to the same route on the bare
// device link that the hub drives, against one switcher-sim on loopback UDP: median and p99 of
// each, and their ratio.
//   hub_bench [COMMANDS]
#include <sys/socket.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "daemon/HeadlessDeviceLink.h"
#include "daemon/hub/SiteHub.h"
#include "tests/support/FreePort.h"
#include "tests/support/PrivateLoopback.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TempDir.h"

namespace {

// Pumps Qt's event loop on the calling thread, since the callbacks that make done() true arrive
// through it. processEvents returns once nothing is pending, so the loop spins instead of
// sleeping, and an answer is noticed quickly. The last done() counts a result from the final pass,
// and false means the time ran out.
bool RunUntil(const std::function<bool()>& done, qint64 ms = 15000) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return done();
}

struct Figures {
    double median = 0;
    double p99 = 0;
};

// Needs at least one value, which main's minimum of 10 commands ensures. With 200 values the
// sorted indexes are 100 and 198; with 10 they are 5 and 9, so p99 is then the slowest.
Figures Of(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 99 / 100)]};
}

// Times `count` routes, each started once the one before was answered.
std::vector<double> Time(int count,
                         const std::function<void(int, std::function<void(bool)>)>& route) {
    std::vector<double> ms;
    for (int k = 0; k < count; ++k) {
        // Empty until the route is answered, so a refusal (false) ends the wait at once instead of
        // running into the timeout.
        std::optional<bool> ok;
        QElapsedTimer clock;
        clock.start();
        route(k, [&ok](bool done) { ok = done; });
        if (!RunUntil([&ok] { return ok.has_value(); }) || !*ok) {
            std::fprintf(stderr, "route %d failed\n", k);
            std::exit(1);
        }
        ms.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    }
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Text that is no number gives 0 from atoi and so becomes 10.
    const int count = argc > 1 ? std::max(10, std::atoi(argv[1])) : 200;
    TempDir home;
    const std::string address = PrivateLoopback();
    const int port = FreeLoopbackPort(SOCK_DGRAM);
    SimProcess sim({"--udp", address, "--udp-port", std::to_string(port), "--quiet"}, home.Root());
    if (!sim.WaitFor("ready")) {
        std::fprintf(stderr, "switcher-sim did not start\n");
        return 1;
    }
    const std::string link = "udp:" + address + ":" + std::to_string(port);

    // The inner block destroys the bare link before the hub opens its own to the same device.
    std::vector<double> bare;
    {
        bool open = false;
        HeadlessDeviceLink device(link, {[&open](const QJsonObject&) { open = true; },
                                         [](const std::string& reason) {
                                             std::fprintf(stderr, "lost: %s\n", reason.c_str());
                                             std::exit(1);
                                         }});
        device.Open();
        RunUntil([&open] { return open; });
        bare = Time(count, [&device](int k, std::function<void(bool)> done) {
            DeviceCommand command;
            command.kind = DeviceCommand::Kind::Route;
            // Outputs 1-8 take input 1 for k = 0-7, then input 2 for k = 8-15, so each command
            // changes its output's input from the round before.
            command.output = k % 8 + 1;
            command.input = k / 8 % 8 + 1;
            device.Execute(command, [done](const CommandOutcome& o) { done(o.ok); });
        });
    }

    DeviceConfig config;
    config.id = "rack";
    config.link = link;
    std::string error;
    auto hub =
        SiteHub::Open({{config}, home.Path("site.db"), {}}, HeadlessDeviceLink::Factory(), error);
    if (!hub) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    hub->Start();
    // Coming online is waited for here, so that it stays out of the first route's time.
    RunUntil([&hub] { return hub->IsOnline("rack"); });
    const Actor actor{"bench", "http", "127.0.0.1", false};
    const std::vector<double> through = Time(count, [&](int k, std::function<void(bool)> done) {
        // The bare loop's input formula shifted by three: after 200 bare commands all outputs were
        // last sent input 1, while this starts at 4.
        hub->Route(actor, "rack", (k / 8 + 3) % 8 + 1, k % 8 + 1, false,
                   [done](const HubResult& r) { done(r.ok()); });
    });

    const Figures a = Of(through);
    const Figures b = Of(bare);
    std::printf("route to its confirmation, %d commands over loopback UDP\n", count);
    std::printf("  through the hub: median %.2f ms, p99 %.2f ms\n", a.median, a.p99);
    std::printf("  bare link:       median %.2f ms, p99 %.2f ms\n", b.median, b.p99);
    std::printf("  ratio:           median %.2f, p99 %.2f\n", a.median / b.median, a.p99 / b.p99);
    // The hub goes first, while the device it drives is still running.
    hub.reset();
    sim.Terminate();
    return 0;
}
