// lumarixd as a site's hub: one service with 300 switcher-sim devices on loopback UDP (each on an
// address of its own, 127.0.0.2 upwards) and a mosquitto broker of its own. Each figure stands
// beside a minimal program doing the same job, measured in the same run, as a ratio:
//  - CPU at rest, once every device is online (only the change-stamp polls, once a second), of
//    lumarixd and of mqtt_udp_baseline (one poll() loop and one UDP socket), side by side;
//  - memory per device: RSS and PSS with all devices less with one device, per further device.
// Every process the bench starts ends with it, Ctrl-C included.
//   site_bench [--devices N] [--rest SECONDS]
#include <unistd.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/daemon/ChildGuard.h"
#include "bench/daemon/ProcessUsage.h"
#include "bench/daemon/SimFleet.h"
#include "tests/daemon/BrokerProcess.h"
#include "tests/daemon/MqttProbe.h"
#include "tests/support/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Options {
    int devices = 300;
    int restSeconds = 30;
};

Options ParseOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const int value = std::atoi(argv[i + 1]);
        if (name == "--devices" && value >= 2) {
            o.devices = value;
        } else if (name == "--rest" && value >= 1) {
            o.restSeconds = value;
        } else {
            throw std::runtime_error("usage: site_bench [--devices N>=2] [--rest SECONDS]");
        }
    }
    return o;
}

struct Memory {
    long rssKb = 0;
    long pssKb = 0;
};

Memory MemoryOf(pid_t pid) {
    return {RssKb(pid), PssKb(pid)};
}

// How to start a program under test against the first `count` devices. Each start has topics
// of its own, so that no retained "online" of an earlier start counts.
struct Launch {
    std::string program;
    std::vector<std::string> args;
    std::string prefix;
    int count = 0;
};

class Programs {
public:
    Programs(const SimFleet& fleet, int brokerPort, const TempDir& dir)
        : fleet_(fleet), brokerPort_(brokerPort), dir_(dir) {}

    int BrokerPort() const { return brokerPort_; }

    Launch Service(int count) const {
        const std::string prefix = "site" + std::to_string(count);
        std::string config = "[broker]\nhost = 127.0.0.1\nport = " + std::to_string(brokerPort_) +
                             "\ntopic_prefix = " + prefix + "\n";
        for (int i = 0; i < count; ++i) {
            config += "[device.d" + std::to_string(i + 1) +
                      "]\nlink = udp:" + fleet_.Links()[static_cast<std::size_t>(i)] + "\n";
        }
        const std::string file = dir_.Write(prefix + ".conf", config);
        return {LUMARIXD_PATH, {"--foreground", "--config", file}, prefix, count};
    }

    Launch Baseline(int count) const {
        const std::string prefix = "base" + std::to_string(count);
        std::vector<std::string> args{std::to_string(brokerPort_), prefix};
        args.insert(args.end(), fleet_.Links().begin(), fleet_.Links().begin() + count);
        return {BASELINE_PATH, args, prefix, count};
    }

private:
    const SimFleet& fleet_;
    int brokerPort_;
    const TempDir& dir_;
};

// A program under test; it is up once the broker carries "online" for every one of its devices.
class Running {
public:
    Running(const Launch& launch, int brokerPort)
        : probe_(brokerPort, launch.prefix + "/+/availability"),
          start_(Clock::now()),
          process_(launch.args, launch.program) {
        for (int i = 1; i <= launch.count; ++i) {
            const std::string topic = launch.prefix + "/d" + std::to_string(i) + "/availability";
            if (!probe_.WaitFor(topic, "online", 60s)) {
                throw std::runtime_error(launch.program + ": " + topic + " never came online:\n" +
                                         process_->Output());
            }
        }
        onlineSeconds_ = std::chrono::duration<double>(Clock::now() - start_).count();
    }

    pid_t Pid() const { return process_->Pid(); }
    double OnlineSeconds() const { return onlineSeconds_; }

private:
    MqttProbe probe_;
    Clock::time_point start_;
    GuardedProcess process_;
    double onlineSeconds_ = 0;
};

// Time for what the programs do once after all devices came online (the first state reads,
// retained messages, discovery) before they are measured at rest.
constexpr auto kSettle = 5s;

struct Side {
    Memory one;  // with one device
    Memory all;  // with every device, after the rest
    double onlineSeconds = 0;
    double restPercent = 0;  // of one core
};

// Both programs with one device, then both with every device, each pair side by side.
void MeasureAtRest(const Programs& programs, int devices, int restSeconds, Side& service,
                   Side& baseline) {
    const int port = programs.BrokerPort();
    {
        Running s(programs.Service(1), port);
        Running b(programs.Baseline(1), port);
        std::this_thread::sleep_for(kSettle);
        service.one = MemoryOf(s.Pid());
        baseline.one = MemoryOf(b.Pid());
    }
    Running s(programs.Service(devices), port);
    Running b(programs.Baseline(devices), port);
    service.onlineSeconds = s.OnlineSeconds();
    baseline.onlineSeconds = b.OnlineSeconds();
    std::this_thread::sleep_for(kSettle);
    const double serviceBefore = CpuSeconds(s.Pid());
    const double baselineBefore = CpuSeconds(b.Pid());
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(restSeconds));
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    service.restPercent = 100 * (CpuSeconds(s.Pid()) - serviceBefore) / wall;
    baseline.restPercent = 100 * (CpuSeconds(b.Pid()) - baselineBefore) / wall;
    service.all = MemoryOf(s.Pid());
    baseline.all = MemoryOf(b.Pid());
}

double PerDeviceKb(long allKb, long oneKb, int devices) {
    return static_cast<double>(allKb - oneKb) / (devices - 1);
}

void Row(const char* figure, double service, double baseline, const char* unit, const char* goal) {
    char ratio[16] = "-";
    if (baseline > 0) {
        std::snprintf(ratio, sizeof ratio, "%.2f", service / baseline);
    }
    std::printf("%-38s %10.2f %-3s %10.2f %-3s %8s  %s\n", figure, service, unit, baseline, unit,
                ratio, goal);
}

}  // namespace

int main(int argc, char** argv) {
    child_guard::Install();
    try {
        const Options options = ParseOptions(argc, argv);
        QCoreApplication app(argc, argv);
        BrokerProcess broker("allow_anonymous true\nset_tcp_nodelay true\n");
        child_guard::Add(broker.Pid());
        const SimFleet fleet(options.devices);
        TempDir dir;
        setenv("XDG_STATE_HOME", dir.Path("state").c_str(), 1);
        const Programs programs(fleet, broker.Port(), dir);

        Side service;
        Side baseline;
        MeasureAtRest(programs, options.devices, options.restSeconds, service, baseline);

        double load[3] = {0, 0, 0};
        getloadavg(load, 3);
        std::printf(
            "lumarixd with %d switcher-sim devices on loopback UDP, beside "
            "mqtt_udp_baseline; load average %.1f %.1f %.1f on %ld cores\n\n",
            options.devices, load[0], load[1], load[2], sysconf(_SC_NPROCESSORS_ONLN));
        std::printf("%-38s %14s %14s %8s  %s\n", "figure", "lumarixd", "baseline", "ratio", "goal");
        Row("all devices online after start", service.onlineSeconds, baseline.onlineSeconds, "s",
            "");
        Row("CPU at rest (% of one core)", service.restPercent, baseline.restPercent, "%",
            "under 2 %");
        Row("memory per device, RSS",
            PerDeviceKb(service.all.rssKb, service.one.rssKb, options.devices),
            PerDeviceKb(baseline.all.rssKb, baseline.one.rssKb, options.devices), "kB", "");
        Row("memory per device, PSS",
            PerDeviceKb(service.all.pssKb, service.one.pssKb, options.devices),
            PerDeviceKb(baseline.all.pssKb, baseline.one.pssKb, options.devices), "kB", "");
        Row("memory with every device, RSS", service.all.rssKb / 1024.0,
            baseline.all.rssKb / 1024.0, "MB", "");
        child_guard::Remove(broker.Pid());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "site_bench: %s\n", e.what());
        return 1;
    }
}
