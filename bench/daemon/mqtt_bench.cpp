// lumarixd's MQTT side against switcher-sim devices on loopback UDP and a mosquitto broker on
// 127.0.0.1, each figure beside its baseline from the same run:
//  - messages and bytes (topic and payload) that a start publishes per device, until the
//    broker falls quiet: the earlier build (--before, main's lumarixd) beside this one, at its
//    first start (which also clears the earlier per-entity discovery messages) and a later one;
//  - with --many devices, from the automation hub's "online" on homeassistant/status to the last
//    discovery message, beside the broker carrying the same messages from one client to another;
//  - a request to its response (route on a device, health on the service), median and p99,
//    in turns with the broker's own round trip (a client's message back to itself);
//  - memory per device: the service's RSS with --many devices less with one, per device.
// Every process the bench starts ends with it, Ctrl-C included.
//   mqtt_bench [--devices N] [--many N] [--requests N] [--rounds N] [--before PATH]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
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
    int devices = 50;
    int many = 300;
    int requests = 300;
    int rounds = 5;
    std::string before = "/work/main/build/daemon/lumarixd";
};

Options ParseOptions(int argc, char** argv) {
    Options o;
    const std::map<std::string, int*> numbers{{"--devices", &o.devices},
                                              {"--many", &o.many},
                                              {"--requests", &o.requests},
                                              {"--rounds", &o.rounds}};
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--before") {
            o.before = argv[i + 1];
        } else if (const auto it = numbers.find(name); it != numbers.end()) {
            *it->second = std::max(1, std::atoi(argv[i + 1]));
        } else {
            throw std::runtime_error(
                "usage: mqtt_bench [--devices N] [--many N] [--requests N] [--rounds N] "
                "[--before PATH]");
        }
    }
    return o;
}

// No queue limit: the probes take every message of a start, however many.
constexpr const char* kBrokerConfig =
    "allow_anonymous true\nmax_queued_messages 0\nset_tcp_nodelay true\n";

std::string Config(int brokerPort, const SimFleet& fleet, int count, const std::string& folder) {
    std::string config = "[broker]\nhost = 127.0.0.1\nport = " + std::to_string(brokerPort) +
                         "\nclient_id = bench\n\n[site]\nstate_folder = " + folder + "\n";
    for (int i = 0; i < count; ++i) {
        config += "[device.d" + std::to_string(i + 1) +
                  "]\nlink = udp:" + fleet.Links()[static_cast<std::size_t>(i)] + "\n";
    }
    return config;
}

struct Service {
    Service(const std::string& program, const std::string& configFile)
        : process({"--foreground", "--config", configFile}, program) {}
    GuardedProcess process;
};

// Waits until `count` devices are online and the broker carried nothing more for a while.
void WaitUntilQuiet(MqttProbe& probe, int count) {
    const auto online = [&] {
        int n = 0;
        for (const auto& [topic, payload] : probe.Last()) {
            const bool availability = topic.size() > 13 &&
                                      topic.compare(topic.size() - 13, 13, "/availability") == 0 &&
                                      topic.find("/bridge/") == std::string::npos;
            n += availability && payload == "online" ? 1 : 0;
        }
        return n;
    };
    const auto end = Clock::now() + 120s;
    while (online() < count && Clock::now() < end) {
        probe.Idle(100ms);
    }
    for (std::size_t seen = 0; seen != probe.Messages().size();) {
        seen = probe.Messages().size();
        probe.Idle(1500ms);
    }
}

struct StartTraffic {
    double messages = 0;
    double bytes = 0;
};

// What a start of `program` publishes per device, on a broker that may hold a previous start's
// retained messages (the probe subscribes first and forgets those).
StartTraffic MeasureStart(const std::string& program, BrokerProcess& broker, const SimFleet& fleet,
                          int devices, TempDir& dir, const std::string& folder) {
    MqttProbe probe(broker.Port(), "#");
    probe.Idle(1000ms);
    probe.Forget();
    const std::string file =
        dir.Write(folder + ".conf", Config(broker.Port(), fleet, devices, dir.Path(folder)));
    Service service(program, file);
    WaitUntilQuiet(probe, devices);
    StartTraffic traffic;
    for (const auto& m : probe.Messages()) {
        traffic.messages += 1;
        traffic.bytes += static_cast<double>(m.topic.size() + m.payload.size());
    }
    traffic.messages /= devices;
    traffic.bytes /= devices;
    service.process->Terminate();
    return traffic;
}

// The RSS of `program` serving `count` devices once they are online and the broker is quiet.
long RssOf(const std::string& program, const SimFleet& fleet, int count, TempDir& dir,
           const std::string& folder) {
    BrokerProcess broker(kBrokerConfig);
    MqttProbe online(broker.Port(), "lumarix/+/availability");
    Service service(program, dir.Write(folder + ".conf",
                                       Config(broker.Port(), fleet, count, dir.Path(folder))));
    WaitUntilQuiet(online, count);
    const long kb = RssKb(service.process->Pid());
    service.process->Terminate();
    return kb;
}

double Percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const auto i = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values.empty() ? 0 : values[std::min(i, values.size() - 1)];
}

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// From the hub's "online" to the last discovery message, and the broker carrying the same
// messages from one client to another: `rounds` of each, in turns; medians in ms.
std::pair<double, double> MeasureRediscovery(BrokerProcess& broker, int devices, int rounds) {
    MqttProbe discovery(broker.Port(), "homeassistant/device/+/config");
    if (!discovery.WaitForTopics(static_cast<std::size_t>(devices), 120s)) {
        throw std::runtime_error("not every device's discovery message came");
    }
    discovery.Idle(1000ms);
    const auto payloads = discovery.Last();
    MqttProbe copies(broker.Port(), "bench/copy/#");
    MqttProbe sender(broker.Port(), "bench/none");
    std::vector<double> service;
    std::vector<double> baseline;
    for (int round = 0; round < rounds; ++round) {
        discovery.Forget();
        const auto start = Clock::now();
        sender.Publish("homeassistant/status", "online");
        if (!discovery.WaitForTopics(static_cast<std::size_t>(devices), 60s)) {
            throw std::runtime_error("the discovery messages did not all come again");
        }
        service.push_back(Ms(Clock::now() - start));
        discovery.Idle(300ms);

        copies.Forget();
        const auto copyStart = Clock::now();
        int n = 0;
        for (const auto& [topic, payload] : payloads) {
            sender.Publish("bench/copy/" + std::to_string(n++), payload);
        }
        copies.WaitForTopics(payloads.size(), 60s);
        baseline.push_back(Ms(Clock::now() - copyStart));
        copies.Idle(300ms);
    }
    return {Percentile(service, 0.5), Percentile(baseline, 0.5)};
}

struct Latencies {
    std::vector<double> route;
    std::vector<double> health;
    std::vector<double> broker;
};

// Requests and the broker's round trip, in turns.
Latencies MeasureRequests(BrokerProcess& broker, int devices, int requests) {
    MqttProbe client(broker.Port(), "lumarix/bridge/response/#");
    MqttProbe echo(broker.Port(), "bench/echo");
    Latencies l;
    const auto time = [](MqttProbe& probe, const std::string& topic, const std::string& payload,
                         const std::string& answer, std::size_t count) {
        const auto start = Clock::now();
        probe.Publish(topic, payload);
        if (!probe.WaitForMessages(answer, count, 10s)) {
            throw std::runtime_error("no answer on " + answer);
        }
        return Ms(Clock::now() - start);
    };
    for (int i = 0; i < requests; ++i) {
        const std::string device = "d" + std::to_string(i % devices + 1);
        const std::string route = R"({"device":")" + device + R"(","input":)" +
                                  std::to_string(i % 8 + 1) + R"(,"output":1,"transaction":)" +
                                  std::to_string(i) + "}";
        const auto n = static_cast<std::size_t>(i + 1);
        l.route.push_back(time(client, "lumarix/bridge/request/route", route,
                               "lumarix/bridge/response/route", n));
        l.broker.push_back(time(echo, "bench/echo", "x", "bench/echo", n));
        l.health.push_back(time(client, "lumarix/bridge/request/health",
                                R"({"transaction":")" + std::to_string(i) + "\"}",
                                "lumarix/bridge/response/health", n));
    }
    return l;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const Options o = ParseOptions(argc, argv);
        child_guard::Install();
        std::printf("starting %d switcher-sim devices...\n", std::max(o.devices, o.many));
        std::fflush(stdout);
        SimFleet fleet(std::max(o.devices, o.many));
        TempDir dir;

        std::printf("\n%-44s %12s %12s\n", "published at start, per device", "messages", "bytes");
        if (std::filesystem::exists(o.before)) {
            BrokerProcess broker(kBrokerConfig);
            const StartTraffic before =
                MeasureStart(o.before, broker, fleet, o.devices, dir, "before");
            std::printf("%-44s %12.1f %12.0f\n", "before (earlier build)", before.messages,
                        before.bytes);
        } else {
            std::printf("%-44s %12s %12s\n", ("before: no " + o.before).c_str(), "-", "-");
        }
        {
            BrokerProcess broker(kBrokerConfig);
            const StartTraffic first =
                MeasureStart(LUMARIXD_PATH, broker, fleet, o.devices, dir, "after");
            const StartTraffic later =
                MeasureStart(LUMARIXD_PATH, broker, fleet, o.devices, dir, "after");
            std::printf("%-44s %12.1f %12.0f\n", "after, first start (clears the earlier ones)",
                        first.messages, first.bytes);
            std::printf("%-44s %12.1f %12.0f\n", "after, later starts", later.messages,
                        later.bytes);
        }

        const long oneDeviceKb = RssOf(LUMARIXD_PATH, fleet, 1, dir, "one");

        BrokerProcess broker(kBrokerConfig);
        MqttProbe online(broker.Port(), "lumarix/+/availability");
        Service service(LUMARIXD_PATH, dir.Write("many.conf", Config(broker.Port(), fleet, o.many,
                                                                     dir.Path("many"))));
        WaitUntilQuiet(online, o.many);
        const long manyKb = RssKb(service.process->Pid());
        const auto [rediscovery, copy] = MeasureRediscovery(broker, o.many, o.rounds);
        std::printf("\n%d devices: status online to the last discovery message (median of %d)\n",
                    o.many, o.rounds);
        std::printf("  %-40s %10.1f ms\n", "lumarixd", rediscovery);
        std::printf("  %-40s %10.1f ms   ratio %.2f\n", "the same messages, client to client", copy,
                    rediscovery / copy);

        const Latencies l = MeasureRequests(broker, o.many, o.requests);
        std::printf("\nrequest to response, %d each, in turns %14s %10s\n", o.requests, "median",
                    "p99");
        for (const auto& [name, values] : {std::pair{"route (the device confirms it)", &l.route},
                                           std::pair{"health (the service alone)", &l.health},
                                           std::pair{"broker round trip (baseline)", &l.broker}}) {
            std::printf("  %-44s %7.2f ms %7.2f ms\n", name, Percentile(*values, 0.5),
                        Percentile(*values, 0.99));
        }
        service.process->Terminate();
        std::printf("\nmemory, RSS: %d devices, one, per further device\n", o.many);
        std::printf("  %-40s %7.1f MB %7.1f MB %7.1f kB\n", "lumarixd",
                    static_cast<double>(manyKb) / 1024, static_cast<double>(oneDeviceKb) / 1024,
                    static_cast<double>(manyKb - oneDeviceKb) / (o.many - 1));
        if (std::filesystem::exists(o.before)) {
            const long beforeMany = RssOf(o.before, fleet, o.many, dir, "before-many");
            const long beforeOne = RssOf(o.before, fleet, 1, dir, "before-one");
            std::printf("  %-40s %7.1f MB %7.1f MB %7.1f kB\n", "before (earlier build)",
                        static_cast<double>(beforeMany) / 1024,
                        static_cast<double>(beforeOne) / 1024,
                        static_cast<double>(beforeMany - beforeOne) / (o.many - 1));
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mqtt_bench: %s\n", e.what());
        return 1;
    }
}
