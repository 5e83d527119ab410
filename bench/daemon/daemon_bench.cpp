// lumarixd with 50 switcher-sim devices on loopback UDP (127.0.0.101-150, ports of their own)
// and a mosquitto broker of its own: the time until all 50 are online, CPU and memory at rest
// (only the change-stamp polls) and while every device changes once a second (a whole-state read
// per device and second), and the latency from a route command published on the broker to the
// retained output message coming back. Each figure stands next to the same measured on
// mqtt_udp_baseline, a minimal program doing the same job, run in turns with it, A B B A, so that
// both meet the same machine; each figure shows min, median and max over the runs, and the ratio
// of the medians. Each run has a topic prefix of its own, so no run sees another's retained
// messages, and each run of the service a state directory of its own.
//   daemon_bench [DEVICES] [COMMANDS] [ROUNDS]   (50, 500, 1: four runs)
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/daemon/ProcessUsage.h"
#include "tests/daemon/BrokerProcess.h"
#include "tests/daemon/MqttProbe.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Usage {
    double cpuPercent = 0;  // of one core
    long rssKb = 0;
};

// Runs `during` every second for `seconds`, measuring the process meanwhile.
template <class Each>
Usage Measure(int pid, int seconds, Each during) {
    const double before = CpuSeconds(pid);
    const auto start = Clock::now();
    for (int s = 0; s < seconds; ++s) {
        during(s);
        std::this_thread::sleep_until(start + std::chrono::seconds(s + 1));
    }
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    return {100.0 * (CpuSeconds(pid) - before) / wall, RssKb(pid)};
}

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * values.size()))];
}

struct Figures {
    double onlineSeconds = 0;
    double restCpu = 0;  // % of one core
    double changingCpu = 0;
    double restMb = 0;  // RSS
    double changingMb = 0;
    double medianMs = 0;
    double p99Ms = 0;
};

struct Spread {
    double min, median, max;
};

Spread SpreadOf(const std::vector<Figures>& runs, double Figures::*field) {
    std::vector<double> values;
    for (const Figures& f : runs) {
        values.push_back(f.*field);
    }
    std::sort(values.begin(), values.end());
    return {values.front(), values[values.size() / 2], values.back()};
}

// One program under test: lumarixd, or the baseline, against the same devices and broker.
class Run {
public:
    Run(BrokerProcess& broker, std::vector<std::unique_ptr<SimProcess>>& sims,
        const std::vector<std::string>& links, const std::string& prefix)
        : broker_(broker), sims_(sims), links_(links), prefix_(prefix) {}

    Figures Measure(const std::string& program, const std::vector<std::string>& args,
                    int commands) {
        Figures f;
        MqttProbe probe(broker_.Port(), prefix_ + "/+/availability");
        const auto start = Clock::now();
        SimProcess process(args, {}, {}, program);
        const int pid = process.Pid();
        for (std::size_t i = 1; i <= links_.size(); ++i) {
            if (!probe.WaitFor(prefix_ + "/d" + std::to_string(i) + "/availability", "online",
                               60s)) {
                std::fprintf(stderr, "d%zu never came online:\n%s\n", i, process.Output().c_str());
                std::exit(1);
            }
        }
        f.onlineSeconds = std::chrono::duration<double>(Clock::now() - start).count();
        std::this_thread::sleep_for(2s);
        const Usage rest = ::Measure(pid, 10, [](int) {});
        const Usage changing = ::Measure(pid, 10, [this](int s) {
            for (auto& sim : sims_) {
                sim->Command("route 1 " + std::to_string(1 + s % 8));
            }
        });
        f.restCpu = rest.cpuPercent;
        f.restMb = static_cast<double>(rest.rssKb) / 1024.0;
        f.changingCpu = changing.cpuPercent;
        f.changingMb = static_cast<double>(changing.rssKb) / 1024.0;
        Latency(commands, f);
        process.Terminate();
        return f;
    }

private:
    void Latency(int commands, Figures& f) {
        // Outputs 2-8 of every device carry input 1 first, so that every command changes one.
        for (auto& sim : sims_) {
            for (int output = 2; output <= 8; ++output) {
                sim->Command("route " + std::to_string(output) + " 1");
            }
        }
        MqttProbe probe(broker_.Port(), prefix_ + "/+/output/+");
        std::vector<std::string> topics;
        for (std::size_t d = 1; d <= links_.size(); ++d) {
            for (int output = 2; output <= 8; ++output) {
                topics.push_back(prefix_ + "/d" + std::to_string(d) + "/output/" +
                                 std::to_string(output));
                if (!probe.WaitFor(topics.back(), "1")) {
                    std::fprintf(stderr, "%s never showed input 1\n", topics.back().c_str());
                }
            }
        }
        std::vector<int> current(topics.size(), 1);
        std::vector<double> ms;
        for (int c = 0; c < commands; ++c) {
            // Device after device, so that one device's commands do not wait for each other.
            const std::size_t at = (static_cast<std::size_t>(c) % links_.size()) * 7 +
                                   (static_cast<std::size_t>(c) / links_.size()) % 7;
            current[at] = current[at] % 8 + 1;
            const std::string input = std::to_string(current[at]);
            const auto sent = Clock::now();
            probe.Publish(topics[at] + "/set", input);
            if (!probe.WaitFor(topics[at], input, 10s)) {
                std::fprintf(stderr, "no retained %s = %s\n", topics[at].c_str(), input.c_str());
                continue;
            }
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
        }
        f.medianMs = Percentile(ms, 0.5);
        f.p99Ms = Percentile(ms, 0.99);
    }

    BrokerProcess& broker_;
    std::vector<std::unique_ptr<SimProcess>>& sims_;
    const std::vector<std::string>& links_;
    std::string prefix_;
};

}  // namespace

int main(int argc, char** argv) {
    const int deviceCount = argc > 1 ? std::atoi(argv[1]) : 50;
    const int commands = argc > 2 ? std::atoi(argv[2]) : 500;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1;
    // Small packets go out at once, as a broker for control systems is set up.
    BrokerProcess broker("allow_anonymous true\nset_tcp_nodelay true\n");
    std::vector<std::unique_ptr<SimProcess>> sims;
    std::vector<std::string> links;
    for (int i = 1; i <= deviceCount; ++i) {
        const std::string address = "127.0.0." + std::to_string(100 + i);
        const std::string port = std::to_string(FreeLoopbackPort(SOCK_DGRAM));
        sims.push_back(std::make_unique<SimProcess>(
            std::vector<std::string>{"--udp", address, "--udp-port", port, "--quiet"}));
        links.push_back(address + ":" + port);
    }
    for (auto& sim : sims) {
        if (!sim->WaitFor("ready")) {
            std::fprintf(stderr, "a switcher-sim did not start:\n%s\n", sim->Output().c_str());
            return 1;
        }
    }
    TempDir dir;
    std::string devices;
    for (std::size_t i = 0; i < links.size(); ++i) {
        devices += "[device.d" + std::to_string(i + 1) + "]\nlink = udp:" + links[i] + "\n";
    }

    std::vector<Figures> base;
    std::vector<Figures> daemon;
    int run = 0;
    const auto measureBaseline = [&] {
        const std::string prefix = "base" + std::to_string(++run);
        std::vector<std::string> args{std::to_string(broker.Port()), prefix};
        args.insert(args.end(), links.begin(), links.end());
        base.push_back(Run(broker, sims, links, prefix).Measure(BASELINE_PATH, args, commands));
    };
    const auto measureDaemon = [&] {
        const std::string prefix = "bench" + std::to_string(++run);
        // A state of its own (the site's database, the client id's suffix): no run inherits the
        // history an earlier one stored.
        setenv("XDG_STATE_HOME", dir.Path("state" + std::to_string(run)).c_str(), 1);
        const std::string configFile =
            dir.Write("lumarixd" + std::to_string(run) + ".conf",
                      "[broker]\nhost = 127.0.0.1\nport = " + std::to_string(broker.Port()) +
                          "\ntopic_prefix = " + prefix + "\n" + devices);
        daemon.push_back(
            Run(broker, sims, links, prefix)
                .Measure(LUMARIXD_PATH, {"--foreground", "--config", configFile}, commands));
    };
    for (int round = 0; round < rounds; ++round) {
        measureBaseline();
        measureDaemon();
        measureDaemon();
        measureBaseline();
    }

    std::printf(
        "lumarixd with %d switcher-sim devices on loopback UDP, %d route commands, %zu runs "
        "of each, A B B A\n",
        deviceCount, commands, daemon.size());
    std::printf("  %-44s %26s   %26s\n", "", "lumarixd min median max", "baseline min median max");
    const auto row = [&](const char* what, double Figures::*field, const char* unit) {
        const Spread ours = SpreadOf(daemon, field);
        const Spread floor = SpreadOf(base, field);
        std::printf("  %-44s %8.3f %8.3f %8.3f   %8.3f %8.3f %8.3f %-3s ratio %6.2f\n", what,
                    ours.min, ours.median, ours.max, floor.min, floor.median, floor.max, unit,
                    floor.median > 0 ? ours.median / floor.median : 0.0);
    };
    row("all devices online after start", &Figures::onlineSeconds, "s");
    row("command to retained state, median", &Figures::medianMs, "ms");
    row("command to retained state, p99", &Figures::p99Ms, "ms");
    row("CPU at rest (stamp polls only)", &Figures::restCpu, "%");
    row("CPU while every device changes each second", &Figures::changingCpu, "%");
    row("memory (RSS) at rest", &Figures::restMb, "MB");
    row("memory (RSS) while every device changes", &Figures::changingMb, "MB");
    std::printf("  (CPU in %% of one core; goals: p99 under 50 ms, under 2 %% at rest)\n");
    return 0;
}
