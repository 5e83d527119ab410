// lumarixd as a site's hub: one service with 300 switcher-sim devices on loopback UDP (each on an
// address of its own, 127.0.0.2 upwards), a mosquitto broker and the HTTP API on 127.0.0.1. Each
// figure stands beside a minimal program doing the same job, measured in the same run, as a
// ratio:
//  - CPU at rest once every device is online (only the change-stamp polls, once a second), of
//    lumarixd and of mqtt_udp_baseline (one poll() loop and one UDP socket), side by side;
//  - memory per device: RSS and PSS with all devices less with one device, per further device;
//  - a route command through the HTTP API to its confirmed answer, spread over the devices, in
//    turns with the same sent straight over UDP (DirectRoute) to spare devices of the fleet, and
//    the processor time each route costs the service (beyond its rest) and the direct client;
//  - one route's change on 100 WebSocket clients of /api/events, from the route request to each
//    client's message, beside ws_broadcast_baseline (a QWebSocketServer sending one client's
//    message to 100 others), in turns.
// Every process the bench starts ends with it, Ctrl-C included. The service's state folder (its
// database) is a temporary folder: TMPDIR=/dev/shm puts it on tmpfs, to tell the disk's share.
//   site_bench [--devices N] [--rest SECONDS] [--routes N] [--clients N] [--rounds N]
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QUrl>
#include <QWebSocket>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/daemon/ApiClient.h"
#include "bench/daemon/ChildGuard.h"
#include "bench/daemon/DirectRoute.h"
#include "bench/daemon/EventClients.h"
#include "bench/daemon/ProcessUsage.h"
#include "bench/daemon/SimFleet.h"
#include "tests/daemon/BrokerProcess.h"
#include "tests/daemon/MqttProbe.h"
#include "tests/support/FreePort.h"
#include "tests/support/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Options {
    int devices = 300;
    int restSeconds = 30;
    int routes = 500;
    int clients = 100;
    int rounds = 20;
};

Options ParseOptions(int argc, char** argv) {
    Options o;
    const std::map<std::string, int*> names{{"--devices", &o.devices},
                                            {"--rest", &o.restSeconds},
                                            {"--routes", &o.routes},
                                            {"--clients", &o.clients},
                                            {"--rounds", &o.rounds}};
    for (int i = 1; i < argc; i += 2) {
        const auto name = names.find(argv[i]);
        const int value = i + 1 < argc ? std::atoi(argv[i + 1]) : 0;
        if (name == names.end() || value < 1) {
            throw std::runtime_error(
                "usage: site_bench [--devices N] [--rest SECONDS] "
                "[--routes N] [--clients N] [--rounds N]");
        }
        *name->second = value;
    }
    o.devices = std::max(o.devices, 2);
    return o;
}

// How to start a program under test against the first `count` devices. Each start has topics
// and a state folder of its own, so that no retained "online" of an earlier start counts.
struct Launch {
    std::string program;
    std::vector<std::string> args;
    std::string prefix;
    int count = 0;
    int httpPort = 0;  // the service's
};

class Programs {
public:
    Programs(const SimFleet& fleet, int brokerPort, const TempDir& dir)
        : fleet_(fleet), brokerPort_(brokerPort), dir_(dir) {}

    int BrokerPort() const { return brokerPort_; }
    const SimFleet& Fleet() const { return fleet_; }

    Launch Service(int count) const {
        const std::string prefix = "site" + std::to_string(count);
        const int httpPort = FreeLoopbackPort(SOCK_STREAM);
        std::string config = "[broker]\nhost = 127.0.0.1\nport = " + std::to_string(brokerPort_) +
                             "\ntopic_prefix = " + prefix +
                             "\n[http]\nlisten = 127.0.0.1:" + std::to_string(httpPort) +
                             "\n[site]\nstate_folder = " + dir_.Path(prefix) + "\n";
        for (int i = 0; i < count; ++i) {
            config += "[device.d" + std::to_string(i + 1) +
                      "]\nlink = udp:" + fleet_.Links()[static_cast<std::size_t>(i)] + "\n";
        }
        const std::string file = dir_.Write(prefix + ".conf", config);
        return {LUMARIXD_PATH, {"--foreground", "--config", file}, prefix, count, httpPort};
    }

    Launch Baseline(int count) const {
        const std::string prefix = "base" + std::to_string(count);
        std::vector<std::string> args{std::to_string(brokerPort_), prefix};
        args.insert(args.end(), fleet_.Links().begin(), fleet_.Links().begin() + count);
        return {BASELINE_PATH, args, prefix, count, 0};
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
    std::string Output() const { return process_->Output(); }

private:
    MqttProbe probe_;
    Clock::time_point start_;
    GuardedProcess process_;
    double onlineSeconds_ = 0;
};

// Devices for the routes straight over UDP, beside the service's.
constexpr int kSpareDevices = 8;

// Time for what the programs do once after all devices came online (the first state reads,
// retained messages, discovery) before they are measured at rest.
constexpr auto kSettle = 5s;

struct Memory {
    long rssKb = 0;
    long pssKb = 0;
};

Memory MemoryOf(pid_t pid) {
    return {RssKb(pid), PssKb(pid)};
}

// The same figures of the service and of its baseline.
template <class T>
struct Pair {
    T service{};
    T baseline{};
};

struct Figures {
    Pair<Memory> one;  // with one device
    Pair<Memory> all;  // with every device, after the rest
    Pair<double> onlineSeconds;
    Pair<double> restPercent;  // of one core
    Pair<std::vector<double>> routeMs;
    Pair<double> routeCpuMs;  // per route: the service's beyond its rest, the direct client's
    Pair<std::vector<double>> fanoutMs;
    int routeFailures = 0;
    bool httpApi = false;  // whether the service answered on its [http] address
};

// A token for the API from `lumarixd token add` (its last line), or none when the service has no
// users and serves loopback without.
QByteArray OperatorToken(const std::string& configFile) {
    const std::string command = std::string(LUMARIXD_PATH) + " token add bench operator --config " +
                                configFile + " 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> out(popen(command.c_str(), "r"), pclose);
    std::string text;
    char buf[256];
    while (out && fgets(buf, sizeof buf, out.get()) != nullptr) {
        text = buf;
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return QByteArray::fromStdString(text);
}

// Which input each output of each device shows, so that every route changes something; outputs
// start on their own input, as the sims' factory settings have it.
class Routes {
public:
    explicit Routes(int devices) : inputs_(static_cast<std::size_t>(devices)) {
        for (auto& device : inputs_) {
            for (int o = 0; o < 8; ++o) {
                device[static_cast<std::size_t>(o)] = o + 1;
            }
        }
    }
    int Next(int device, int output) {
        int& input =
            inputs_[static_cast<std::size_t>(device)][static_cast<std::size_t>(output - 1)];
        input = input % 8 + 1;
        return input;
    }

private:
    std::vector<std::array<int, 8>> inputs_;
};

QByteArray RouteBody(int input, int output) {
    return QJsonDocument(
               QJsonObject{{QStringLiteral("input"), input}, {QStringLiteral("output"), output}})
        .toJson(QJsonDocument::Compact);
}

QString RoutePath(int device) {
    return QStringLiteral("/api/devices/d%1/route").arg(device + 1);
}

// Route commands spread over the service's devices and outputs, each followed by the same
// straight to one of the spare devices, which the service does not know: a device routed
// behind the service's back would cost it a state read and a record.
void MeasureRoutes(ApiClient& api, pid_t service, const SimFleet& fleet, int devices,
                   Routes& routes, int count, Figures& f) {
    DirectRoute direct;
    double directCpu = 0;
    const double serviceBefore = CpuSeconds(service);
    const auto start = Clock::now();
    for (int c = 0; c < count; ++c) {
        const int output = 1 + (c / devices) % 8;
        const int device = c % devices;
        const auto answer =
            api.Post(RoutePath(device), RouteBody(routes.Next(device, output), output));
        if (answer.status == 200 && answer.body.contains("\"ok\":true")) {
            f.routeMs.service.push_back(answer.ms);
        } else {
            ++f.routeFailures;
        }
        const int spare = devices + c % (fleet.Size() - devices);
        const double cpuBefore = ThreadCpuSeconds();
        const double ms = direct.RouteMs(fleet.Address(spare), output, routes.Next(spare, output));
        directCpu += ThreadCpuSeconds() - cpuBefore;
        if (ms >= 0) {
            f.routeMs.baseline.push_back(ms);
        }
    }
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const double atRest = f.restPercent.service / 100 * wall;
    f.routeCpuMs = {1000 * (CpuSeconds(service) - serviceBefore - atRest) / count,
                    1000 * directCpu / count};
}

// Whether an event feed's message is the new state of device `device`. Found by its text, not
// parsed, so that the clients' own work stays as small as the baseline's.
EventClients::Matches IsStateOf(int device) {
    const QString named = QStringLiteral("\"device\":\"d%1\"").arg(device + 1);
    return [named](const QString& message) {
        return message.contains(u"\"type\":\"state\"") && message.contains(named);
    };
}

// Rounds in turns on the service's feed and on the baseline's, once what the feed sends new
// clients (and the state reads of the routes behind the service's back) has gone by.
void MeasureFanout(ApiClient& api, int httpPort, const QByteArray& token, Routes& routes,
                   const Options& options, Figures& f) {
    EventClients serviceClients(QUrl(QStringLiteral("ws://127.0.0.1:%1/api/events").arg(httpPort)),
                                token, options.clients);
    GuardedProcess broadcaster({}, WS_BASELINE_PATH);
    if (!broadcaster->WaitFor("listening ")) {
        throw std::runtime_error("ws_broadcast_baseline did not start: " + broadcaster->Output());
    }
    const QUrl baselineUrl(
        QStringLiteral("ws://127.0.0.1:%1").arg(std::atoi(broadcaster->Output().c_str() + 10)));
    EventClients baselineClients(baselineUrl, {}, options.clients);
    EventClients sender(baselineUrl, {}, 1);
    serviceClients.WaitQuiet(500ms);

    const auto append = [](std::vector<double>& to, const std::vector<double>& from) {
        to.insert(to.end(), from.begin(), from.end());
    };
    for (int r = 0; r < options.rounds; ++r) {
        const int device = (r * 7) % options.devices;  // one device per round
        QNetworkReply* reply = nullptr;
        qsizetype eventSize = 0;
        const auto isState = IsStateOf(device);
        append(f.fanoutMs.service, serviceClients.Fanout(
                                       [&] {
                                           reply =
                                               api.StartPost(RoutePath(device),
                                                             RouteBody(routes.Next(device, 1), 1));
                                       },
                                       [&](const QString& m) {
                                           if (!isState(m)) {
                                               return false;
                                           }
                                           eventSize = m.size();
                                           return true;
                                       },
                                       2s));
        api.Await(reply, 10s);
        // The baseline's message is as long as the service's event.
        const QString text = QStringLiteral("round %1 ").arg(r).leftJustified(eventSize, u'.');
        append(f.fanoutMs.baseline, baselineClients.Fanout(
                                        [&] {
                                            sender.Client(0).sendTextMessage(text);
                                            sender.Client(0).flush();
                                        },
                                        [&text](const QString& m) { return m == text; }, 2s));
        std::this_thread::sleep_for(50ms);  // what a round left behind goes by unmeasured
    }
}

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * values.size()))];
}

double PerDeviceKb(long allKb, long oneKb, int devices) {
    return static_cast<double>(allKb - oneKb) / (devices - 1);
}

void Row(const std::string& figure, double service, double baseline, const char* unit,
         const char* goal) {
    char ratio[16] = "-";
    if (baseline > 0) {
        std::snprintf(ratio, sizeof ratio, "%.2f", service / baseline);
    }
    std::printf("%-42s %9.2f %-3s %9.2f %-3s %7s  %s\n", figure.c_str(), service, unit, baseline,
                unit, ratio, goal);
}

void PrintTable(const Options& o, const Figures& f, const MachineTicks& start) {
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    const MachineTicks end = MachineTicksNow();
    const double steal =
        end.total > start.total ? 100 * (end.steal - start.steal) / (end.total - start.total) : 0;
    std::printf(
        "lumarixd with %d switcher-sim devices on loopback UDP; load average %.1f %.1f %.1f "
        "on %ld cores, %.0f %% of the processor time stolen by the hypervisor\n\n",
        o.devices, load[0], load[1], load[2], sysconf(_SC_NPROCESSORS_ONLN), steal);
    std::printf("%-42s %13s %13s %7s  %s\n", "figure", "lumarixd", "baseline", "ratio", "goal");
    Row("all devices online after start", f.onlineSeconds.service, f.onlineSeconds.baseline, "s",
        "");
    Row("CPU at rest (of one core)", f.restPercent.service, f.restPercent.baseline, "%",
        "under 2 %");
    Row("memory per device, RSS", PerDeviceKb(f.all.service.rssKb, f.one.service.rssKb, o.devices),
        PerDeviceKb(f.all.baseline.rssKb, f.one.baseline.rssKb, o.devices), "kB", "");
    Row("memory per device, PSS", PerDeviceKb(f.all.service.pssKb, f.one.service.pssKb, o.devices),
        PerDeviceKb(f.all.baseline.pssKb, f.one.baseline.pssKb, o.devices), "kB", "");
    Row("memory with every device, RSS", f.all.service.rssKb / 1024.0,
        f.all.baseline.rssKb / 1024.0, "MB", "");
    if (!f.httpApi) {
        std::printf(
            "\nthe service does not answer on its [http] address: routes and events not "
            "measured\n");
        return;
    }
    const std::string routes =
        "route to confirmed answer (" + std::to_string(f.routeMs.service.size()) + "), ";
    Row(routes + "median", Percentile(f.routeMs.service, 0.5), Percentile(f.routeMs.baseline, 0.5),
        "ms", "");
    Row(routes + "p99", Percentile(f.routeMs.service, 0.99), Percentile(f.routeMs.baseline, 0.99),
        "ms", "under 20 ms");
    Row("CPU per route (service: beyond its rest)", f.routeCpuMs.service, f.routeCpuMs.baseline,
        "ms", "");
    const std::string fanout = "change on " + std::to_string(o.clients) + " clients (" +
                               std::to_string(f.fanoutMs.service.size()) + "), ";
    Row(fanout + "median", Percentile(f.fanoutMs.service, 0.5),
        Percentile(f.fanoutMs.baseline, 0.5), "ms", "");
    Row(fanout + "p99", Percentile(f.fanoutMs.service, 0.99), Percentile(f.fanoutMs.baseline, 0.99),
        "ms", "under 50 ms");
    std::printf(
        "\nbaselines: mqtt_udp_baseline (CPU, memory), the route sent straight to a "
        "device over UDP, ws_broadcast_baseline\n");
    if (f.routeFailures > 0) {
        std::printf("%d routes through the API failed\n", f.routeFailures);
    }
    const auto expected = static_cast<std::size_t>(o.clients) * static_cast<std::size_t>(o.rounds);
    if (f.fanoutMs.service.size() < expected) {
        std::printf("%zu of %zu event messages never came\n", expected - f.fanoutMs.service.size(),
                    expected);
    }
}

Figures Measure(const Options& o, const Programs& programs) {
    Figures f;
    const int port = programs.BrokerPort();
    {
        Running s(programs.Service(1), port);
        Running b(programs.Baseline(1), port);
        std::this_thread::sleep_for(kSettle);
        f.one = {MemoryOf(s.Pid()), MemoryOf(b.Pid())};
    }
    const Launch launch = programs.Service(o.devices);
    const QByteArray token = OperatorToken(launch.args.back());
    Running s(launch, port);
    {
        Running b(programs.Baseline(o.devices), port);
        f.onlineSeconds = {s.OnlineSeconds(), b.OnlineSeconds()};
        std::this_thread::sleep_for(kSettle);
        const double serviceBefore = CpuSeconds(s.Pid());
        const double baselineBefore = CpuSeconds(b.Pid());
        const auto start = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(o.restSeconds));
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        f.restPercent = {100 * (CpuSeconds(s.Pid()) - serviceBefore) / wall,
                         100 * (CpuSeconds(b.Pid()) - baselineBefore) / wall};
        f.all = {MemoryOf(s.Pid()), MemoryOf(b.Pid())};
    }
    ApiClient api(QStringLiteral("http://127.0.0.1:%1").arg(launch.httpPort), token);
    f.httpApi = api.Get(QStringLiteral("/healthz")).status == 200;
    if (f.httpApi) {
        Routes routes(programs.Fleet().Size());
        MeasureRoutes(api, s.Pid(), programs.Fleet(), o.devices, routes, o.routes, f);
        MeasureFanout(api, launch.httpPort, token, routes, o, f);
    }
    return f;
}

// The probes' libmosquitto loop threads wait in select(), which takes no descriptor above 1023,
// and a fleet of a thousand sims holds two pipes each: descriptors held while the fleet starts
// and given back after leave the probes and clients low ones.
class LowDescriptors {
public:
    explicit LowDescriptors(int count) {
        for (int i = 0; i < count; ++i) {
            fds_.push_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        }
    }
    void Release() {
        for (const int fd : fds_) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
        fds_.clear();
    }
    ~LowDescriptors() { Release(); }
    LowDescriptors(const LowDescriptors&) = delete;
    LowDescriptors& operator=(const LowDescriptors&) = delete;

private:
    std::vector<int> fds_;
};

}  // namespace

int main(int argc, char** argv) {
    child_guard::Install();
    try {
        const Options options = ParseOptions(argc, argv);
        QCoreApplication app(argc, argv);
        BrokerProcess broker("allow_anonymous true\nset_tcp_nodelay true\n");
        child_guard::Add(broker.Pid());
        LowDescriptors low(256);
        const SimFleet fleet(options.devices + kSpareDevices);
        low.Release();
        TempDir dir;
        setenv("XDG_STATE_HOME", dir.Path("state").c_str(), 1);
        const Programs programs(fleet, broker.Port(), dir);
        const MachineTicks start = MachineTicksNow();
        PrintTable(options, Measure(options, programs), start);
        child_guard::Remove(broker.Pid());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "site_bench: %s\n", e.what());
        return 1;
    }
}
