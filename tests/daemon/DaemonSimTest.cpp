// lumarixd itself, against a real broker and switcher-sim instances on loopback UDP (an address
// of the test process's own, so that no other test's device answers) and on a pseudo-terminal
// registered as a COM number.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

#include "tests/daemon/BrokerProcess.h"
#include "tests/daemon/MqttProbe.h"
#include "tests/support/LeftLockFiles.h"
#include "tests/support/PrivateLoopback.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TempDir.h"

namespace {

using namespace std::chrono_literals;
// A silent device is noticed after the pages' 8 s wait for an answer, then retried.
constexpr auto kLossPatience = 30s;
// Availability, state, eight outputs, all outputs, one discovery message; and the service's
// state, info and devices.
constexpr std::size_t kRetainedPerDevice = 1 + 1 + 8 + 1 + 1;
// Each device has 12 retained topics, so the site of two has 2 * 12 + 3 = 27. The number fits only
// the two devices of Config(); a topic added to or dropped from the service has to be counted here
// too.
constexpr std::size_t kRetainedOfTheSite = 2 * kRetainedPerDevice + 3;

// Text that is no JSON object gives an empty object instead of an error. A lookup in it then
// yields an undefined value, which reads as false, as an empty string or as an empty array, so the
// callers' checks fail without a crash.
QJsonObject Json(const std::string& text) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

// The devices whose discovery message makes them available, as the automation hub decides it
// from what is retained: every topic of its availability list says its payload_available.
std::set<std::string> AvailableInTheHubsEyes(const std::map<std::string, std::string>& retained) {
    // The map has to hold the availability topics as well as the discovery messages, since each
    // list entry is looked up in the same map. The result holds the full discovery topics, not the
    // device ids.
    std::set<std::string> available;
    for (const auto& [topic, payload] : retained) {
        // With a start position of 0, rfind can match only at the beginning, so this is a test for
        // the prefix that doesn't search the rest of the topic.
        if (topic.rfind("homeassistant/device/", 0) != 0) {
            continue;
        }
        // The verdict starts as true and a single failing entry turns it false for good. A message
        // without an availability list therefore counts as available.
        bool all = true;
        for (const auto& entry : Json(payload)[u"availability"].toArray()) {
            // A topic with nothing retained makes the device unavailable, just as a wrong payload
            // does. An entry that names no payload_available is compared with "online", the hub's
            // own default.
            const auto it = retained.find(entry[u"topic"].toString().toStdString());
            const QString wanted = entry[u"payload_available"].toString(QStringLiteral("online"));
            all = all && it != retained.end() && QString::fromStdString(it->second) == wanted;
        }
        if (all) {
            available.insert(topic);
        }
    }
    return available;
}

// The socket inodes of a process.
std::set<std::string> Sockets(const std::string& process) {
    std::set<std::string> inodes;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + process + "/fd")) {
        // A descriptor can close between the listing and this read. With an error code the call
        // returns an empty path instead of throwing, and an empty path fails the prefix test
        // below.
        std::error_code ignored;
        const std::string target = std::filesystem::read_symlink(fd.path(), ignored).string();
        if (target.rfind("socket:[", 0) == 0) {
            // The prefix "socket:[" has 8 characters and the closing bracket is one more. For
            // "socket:[12345]", 14 characters long, this takes 14 - 9 = 5 characters from position
            // 8: "12345".
            inodes.insert(target.substr(8, target.size() - 9));
        }
    }
    return inodes;
}

// The TCP connections that process `pid` made to `port` on 127.0.0.1 (not those it inherited
// from this test's own clients).
std::size_t ConnectionsTo(pid_t pid, int port) {
    // The kernel's table lists connections without their process, so the inode is what joins the
    // two: first the sockets that the process holds, then the table rows that carry one of these
    // inodes.
    std::set<std::string> inodes = Sockets(std::to_string(pid));
    // A child process shares the inode of every socket descriptor it inherits. Without this
    // subtraction a probe of this test that is connected to the same broker port would be counted
    // as the service's connection.
    for (const std::string& inherited : Sockets("self")) {
        inodes.erase(inherited);
    }
    std::ifstream tcp("/proc/net/tcp");
    std::string line;
    std::getline(tcp, line);  // the header
    char remote[16];
    std::snprintf(remote, sizeof remote, "0100007F:%04X", port);
    std::size_t count = 0;
    while (std::getline(tcp, line)) {
        std::istringstream fields(line);
        // The fields are separated by blanks, and the pairs joined by a colon (both queues, timer
        // and its expiry) each count as one. That makes the inode the tenth field; all those
        // before it have to be read to reach it.
        std::string slot, local, peer, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> peer >> state >> queues >> timer >> retransmits >> uid >>
            timeout >> inode;
        // State 01 is an established connection, so closing ones and attempts under way don't
        // count. The conditional takes the whole chain of && as its condition. The broker's end of
        // the same connection has the port in its local column and is not matched.
        count += peer == remote && state == "01" && inodes.count(inode) != 0 ? 1 : 0;
    }
    return count;
}

// Every test gets its own directory, UDP port and broker from this fixture, and starts the sims
// and services it needs itself. Those are locals of the test, so they are gone before the
// fixture's directory and broker are destroyed.
class DaemonSimTest : public ::testing::Test {
protected:
    // The sim's argument, the link in Config() and the name of the port map entry are all built
    // from this number, so they can't drift apart.
    static constexpr unsigned kCom = 7;

    void SetUp() override {
        // The port also makes the client id: 40001 gives "test-40001". It stays the same for the
        // whole test, so a sim that is started again answers at the address already written in the
        // service's configuration.
        udpPort_ = FreeLoopbackPort(SOCK_DGRAM);
        // Child processes inherit the environment as it is when they start, so both variables have
        // to be set before any sim or service. Each test overwrites the values that the one before
        // it left.
        setenv("XDG_RUNTIME_DIR", home_.Root().c_str(), 1);  // the services' locks
        // The service keeps its client id's suffix there.
        setenv("XDG_STATE_HOME", home_.Path("state").c_str(), 1);
    }

    // Returns only once the sim has said that it is ready, so a service started afterwards finds
    // its device at the first attempt. The check is an EXPECT because gtest's ASSERT macros can't
    // be used in a function that returns a value.
    std::unique_ptr<SimProcess> StartUdpSim() {
        auto sim = std::make_unique<SimProcess>(
            std::vector<std::string>{"--udp", udpAddress_, "--udp-port", std::to_string(udpPort_),
                                     "--name", "Rack A"},
            home_.Root());
        EXPECT_TRUE(sim->WaitFor("ready"));
        return sim;
    }

    std::unique_ptr<SimProcess> StartSerialSim() {
        auto sim = std::make_unique<SimProcess>(
            std::vector<std::string>{"--com", std::to_string(kCom), "--name", "Stage"},
            home_.Root());
        EXPECT_TRUE(sim->WaitFor("ready"));
        return sim;
    }

    // `brokerExtra` lands before the first device section and so belongs to [broker]. A port of 0
    // stands for the fixture's own broker. Several tests cut this text at "[device.rack]" or
    // "[device.stage]", so the order of the sections, broker, rack, stage, has to stay.
    std::string Config(const std::string& brokerExtra = {}, int port = 0) const {
        return "[broker]\nhost = 127.0.0.1\nport = " +
               std::to_string(port != 0 ? port : broker_->Port()) + "\nclient_id = test-" +
               std::to_string(udpPort_) + "\n" + brokerExtra +
               "\n[device.rack]\nlink = udp:" + udpAddress_ + ":" + std::to_string(udpPort_) +
               "\n\n[device.stage]\nlink = COM" + std::to_string(kCom) + "\n";
    }

    // Every call writes the same d.conf, which is also the file that tests rewrite before they
    // send SIGHUP. It doesn't wait for the service to come up: callers watch its output, its exit
    // status or a probe.
    std::unique_ptr<SimProcess> StartDaemon(const std::string& config,
                                            std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"--foreground", "--config", home_.Write("d.conf", config)};
        args.insert(args.end(), extra.begin(), extra.end());
        return std::make_unique<SimProcess>(args, home_.Root(), std::vector<std::string>{},
                                            LUMARIXD_PATH);
    }

    // Whether `probe` has seen both devices of Config() come online.
    static bool BothOnline(MqttProbe& probe) {
        // The stage is waited for only after the rack has come online, so a missing rack fails the
        // check at once without a second wait.
        return probe.WaitFor("lumarix/rack/availability", "online") &&
               probe.WaitFor("lumarix/stage/availability", "online");
    }

    // The two sims and the service bridging them, as most tests start.
    struct Site {
        // The tests unpack these by position, so the order matters to them. It also decides the
        // end: members are destroyed last to first, so the service goes before the sims that it
        // polls.
        std::unique_ptr<SimProcess> udp;
        std::unique_ptr<SimProcess> serial;
        std::unique_ptr<SimProcess> daemon;
    };
    Site StartSite() {
        // A braced list is evaluated from left to right, so both sims are ready before the service
        // starts on the next line.
        Site site{StartUdpSim(), StartSerialSim(), nullptr};
        site.daemon = StartDaemon(Config());
        return site;
    }

    // This judges only the trace so far. It proves something only after the test has waited for an
    // answer or given the service time, since a command still on its way would be missed.
    static bool SentNoCommand(SimProcess& sim) {
        return sim.Output().find("<- @ T") == std::string::npos;
    }

    // Commands (the only frames the service writes with "T") that `sim` received.
    static std::size_t CommandsReceived(SimProcess& sim) {
        // The output is copied once, so the whole count is taken from one moment even while the
        // sim goes on writing.
        const std::string trace = sim.Output();
        std::size_t count = 0;
        for (auto at = trace.find("<- @ T"); at != std::string::npos;
             at = trace.find("<- @ T", at + 1)) {
            ++count;
        }
        return count;
    }

    // A broker that keeps sessions and retained messages over a restart, as Debian's does.
    void UsePersistentBroker() {
        // The new broker may listen on another port, and Config() asks for the port when it is
        // called. This therefore has to come before StartSite(), or the service would be given the
        // port of the broker that was stopped.
        broker_->Stop();
        broker_ = std::make_unique<BrokerProcess>("allow_anonymous true\n",
                                                  BrokerProcess::Persistence::On);
    }

    // Declared first and so destroyed last: the broker and whatever it reads from this directory,
    // such as password and key files, are done before the directory goes.
    TempDir home_;
    const std::string udpAddress_ = PrivateLoopback();
    int udpPort_ = 0;
    // Held by pointer so that a test can put a broker with other settings in its place. It runs
    // from construction on; only tests that need it down call Stop().
    std::unique_ptr<BrokerProcess> broker_ = std::make_unique<BrokerProcess>();
};

TEST_F(DaemonSimTest, RouteCommandsReachBothSimsAndTheirRetainedOutputs) {
    auto [udp, serial, daemon] = StartSite();
    MqttProbe probe(broker_->Port(), "lumarix/#");
    ASSERT_TRUE(BothOnline(probe));

    // Inputs count from 1 on MQTT and from 0 in the device's frames: input 3 arrives at the sim as
    // 02, and "Input 5" for all outputs as eight times 04.
    probe.Publish("lumarix/rack/output/6/set", "3");
    probe.Publish("lumarix/stage/output/all/set", "Input 5");
    EXPECT_TRUE(udp->WaitFor("<- @ T 12 02  #"));
    EXPECT_TRUE(serial->WaitFor("<- @ T 04  04 04 04 04 04 04 04 04 #"));
    EXPECT_TRUE(probe.WaitFor("lumarix/rack/result",
                              R"({"command":"output/6/set","ok":true,"payload":"3"})"));
    EXPECT_TRUE(probe.WaitFor("lumarix/stage/result",
                              R"({"command":"output/all/set","ok":true,"payload":"Input 5"})"));

    // A late subscriber gets the new routing retained, and the state agrees with the device.
    MqttProbe late(broker_->Port(), "lumarix/#");
    ASSERT_TRUE(late.WaitFor("lumarix/rack/output/6", "3"));
    ASSERT_TRUE(late.WaitFor("lumarix/stage/output/8", "5"));
    EXPECT_TRUE(late.WaitFor("lumarix/rack/state", [](const std::string& p) {
        // The array starts at 0, so routes[5] is output 6, the one that was switched to input 3
        // above.
        const QJsonObject rack = Json(p);
        return rack[u"name"] == QStringLiteral("Rack A") && rack[u"routes"][5] == 3;
    }));
    EXPECT_TRUE(late.WaitFor("lumarix/stage/state", [](const std::string& p) {
        return Json(p)[u"routes"].toArray() == QJsonArray({5, 5, 5, 5, 5, 5, 5, 5});
    }));
}

TEST_F(DaemonSimTest, ChangesOnTheSimsConsoleReachTheBroker) {
    auto [udp, serial, daemon] = StartSite();
    // The filter takes in everything because the discovery message checked at the end lies outside
    // "lumarix/".
    MqttProbe probe(broker_->Port(), "#");
    ASSERT_TRUE(BothOnline(probe));
    // Both changes are made at the device and not over MQTT, so the service learns of them only by
    // asking the device again.
    udp->Command("route 2 7");
    serial->Command("name Backstage");
    // Two poll periods and a whole-state read; the wait only allows for busy machines.
    EXPECT_TRUE(probe.WaitFor("lumarix/rack/output/2", "7", 5s));
    EXPECT_TRUE(probe.WaitFor(
        "lumarix/stage/state",
        [](const std::string& p) { return Json(p)[u"name"] == QStringLiteral("Backstage"); }, 5s));
    // The discovery message follows the device's new name.
    EXPECT_TRUE(
        probe.WaitFor("homeassistant/device/lumarix_stage/config", [](const std::string& p) {
            return Json(p)[u"device"][u"name"] == QStringLiteral("Backstage");
        }));
}

TEST_F(DaemonSimTest, BadPayloadsAreAnsweredAndSendNothing) {
    auto [udp, serial, daemon] = StartSite();
    // Results and availability get a probe each. The messages of the first are counted below, and
    // a device coming online would upset the numbers.
    MqttProbe probe(broker_->Port(), "lumarix/+/result");
    MqttProbe online(broker_->Port(), "lumarix/+/availability");
    ASSERT_TRUE(BothOnline(online));
    // Each case breaks another rule: an input above 8, an output or input number out of range, a
    // word without its number, an unknown mode, JSON that is no object, a name of 17 characters
    // with its blank, and an unknown command.
    const std::pair<const char*, const char*> bad[] = {
        {"output/6/set", "9"},        {"output/0/set", "1"},
        {"output/all/set", "Input"},  {"input/3/edid/set", "{\"mode\": \"8K\"}"},
        {"input/3/edid/set", "[1]"},  {"name/set", "seventeen letters"},
        {"command", "self_destruct"}, {"input/9/edid/set", "{}"},
    };
    for (const auto& [topic, payload] : bad) {
        probe.Publish(std::string("lumarix/rack/") + topic, payload);
        probe.Publish(std::string("lumarix/stage/") + topic, payload);
    }
    probe.Publish("lumarix/rack/output/1/set", "1");  // and a good one
    // The good command goes out last and only to the rack, so the rack owes 8 + 1 = 9 results and
    // the stage 8. Once all of them are in, every bad payload has been dealt with and the traces
    // can be judged.
    ASSERT_TRUE(probe.WaitForMessages("lumarix/rack/result", std::size(bad) + 1));
    ASSERT_TRUE(probe.WaitForMessages("lumarix/stage/result", std::size(bad)));
    int refused = 0;
    for (const auto& m : probe.Messages()) {
        refused += Json(m.payload)[u"ok"].toBool() ? 0 : 1;
        if (!Json(m.payload)[u"ok"].toBool()) {
            EXPECT_FALSE(Json(m.payload)[u"error"].toString().isEmpty()) << m.payload;
        }
    }
    // Eight bad payloads to each of two devices make 16. The seventeenth message is the good one,
    // which must not be counted as refused.
    EXPECT_EQ(refused, 16);
    EXPECT_TRUE(SentNoCommand(*serial)) << serial->Output();
    const std::string trace = udp->Output();
    // The first and the last match are at the same place only if there is no second one.
    EXPECT_EQ(trace.find("<- @ T"), trace.rfind("<- @ T")) << trace;  // only the good one
}

TEST_F(DaemonSimTest, KilledSimGoesOfflineAndComesBackOnline) {
    auto [udp, serial, daemon] = StartSite();
    MqttProbe probe(broker_->Port(), "lumarix/+/availability");
    ASSERT_TRUE(BothOnline(probe));
    // SIGKILL leaves the sim no chance to say goodbye, so the service has to conclude from the
    // silence alone that the device is gone.
    udp->Terminate(SIGKILL);
    serial->Terminate(SIGKILL);  // its pseudo-terminal vanishes like an unplugged adapter
    // Killed, it left its port map entry behind; the next one registers afresh.
    std::filesystem::remove(home_.Path("lumarix/ports/com" + std::to_string(kCom)));
    EXPECT_TRUE(probe.WaitFor("lumarix/rack/availability", "offline", kLossPatience));
    EXPECT_TRUE(probe.WaitFor("lumarix/stage/availability", "offline", kLossPatience));
    // The new sim takes the same address and port, so the service finds it again without any
    // change to its configuration.
    udp = StartUdpSim();
    serial = StartSerialSim();
    EXPECT_TRUE(probe.WaitFor("lumarix/rack/availability", "online", kLossPatience));
    EXPECT_TRUE(probe.WaitFor("lumarix/stage/availability", "online", kLossPatience));
    EXPECT_TRUE(daemon->Said("rack: udp:" + udpAddress_)) << daemon->Output();
}

TEST_F(DaemonSimTest, RestartedBrokerGetsAllRetainedMessagesAgain) {
    auto [udp, serial, daemon] = StartSite();
    std::map<std::string, std::string> before;
    {
        MqttProbe probe(broker_->Port(), "#");
        ASSERT_TRUE(BothOnline(probe));
        ASSERT_TRUE(probe.WaitForTopics(kRetainedOfTheSite));
        ASSERT_TRUE(probe.WaitFor("lumarix/bridge/devices", [](const std::string& p) {
            return p.find(R"("online":false)") == std::string::npos;
        }));
        // Taken only after every topic is there and the device list shows nobody offline. An
        // earlier copy could hold a passing state that the broker's restart would not bring back.
        before = probe.Last();
        before.erase("lumarix/bridge/event");  // the devices coming online, not retained
    }
    // This broker doesn't keep retained messages over a restart. Whatever the second probe sees
    // has therefore been published again by the service.
    broker_->Stop();
    broker_->Start();
    MqttProbe probe(broker_->Port(), "#");
    ASSERT_TRUE(probe.WaitFor("lumarix/rack/availability", "online", kLossPatience));
    ASSERT_TRUE(probe.WaitFor("lumarix/stage/availability", "online", kLossPatience));
    ASSERT_TRUE(probe.WaitForTopics(kRetainedOfTheSite));
    // Without this pause the exact comparison below could run before a surplus topic arrives, and
    // so miss it.
    probe.Idle(200ms);
    EXPECT_TRUE(probe.Last() == before);  // (both are too long to print)
    EXPECT_EQ(probe.Last().size(), kRetainedOfTheSite);
}

TEST_F(DaemonSimTest, BrokerStartedAfterTheServiceIsConnectedWithinTheRetryPause) {
    auto udp = StartUdpSim();
    auto serial = StartSerialSim();
    // The broker goes down before the service starts, but its port is already fixed: Config()
    // still writes it, and Start() brings the broker back on it.
    broker_->Stop();
    auto daemon = StartDaemon(Config());
    // 1 s, then 2 s: every attempt is logged with its cause.
    for (const char* attempt : {"attempt 1: Connection refused", "attempt 2: Connection refused",
                                "attempt 3: Connection refused"}) {
        EXPECT_TRUE(daemon->WaitFor(attempt)) << daemon->Output();
    }
    broker_->Start();
    MqttProbe probe(broker_->Port(), "lumarix/+/availability");
    EXPECT_TRUE(daemon->WaitFor("connected to the broker")) << daemon->Output();
    EXPECT_TRUE(BothOnline(probe));
    EXPECT_EQ(daemon->Terminate(), 0);
    EXPECT_TRUE(daemon->Said("offline published")) << daemon->Output();
}

TEST_F(DaemonSimTest, RetainedResetNeverRunsAndClientsWithGuessableIdsChangeNothing) {
    // Retained messages and sessions have to survive the restarts below. With a broker that
    // forgets them the retained command would be gone after the first one, and the test would
    // prove nothing.
    UsePersistentBroker();
    auto [udp, serial, daemon] = StartSite();
    {
        MqttProbe probe(broker_->Port(), "lumarix/+/#");
        ASSERT_TRUE(BothOnline(probe));
        // The last argument asks the broker to retain the command. It is then handed out again at
        // each new subscription, so a service that obeyed it would reset the device over and over.
        probe.Publish("lumarix/rack/command", "reset", true);
        EXPECT_TRUE(probe.WaitFor("lumarix/rack/result", [](const std::string& p) {
            return Json(p)[u"error"].toString().contains(u"retain");
        }));
        // The configured client id, and the one that a connection per device had.
        const std::string id = "test-" + std::to_string(udpPort_);
        // A broker drops the connection it has when another client connects with the same id. If
        // the service used one of these three ids as it stands, the impostor would push it off,
        // and the log would tell of it.
        for (const std::string& impostor : {id, id + "-rack", id + "-stage"}) {
            MqttProbe guess(broker_->Port(), "lumarix/rack/command", {}, {}, impostor);
            guess.Idle(300ms);
        }
    }
    for (int restart = 1; restart <= 3; ++restart) {
        broker_->Stop();
        broker_->Start();
        MqttProbe probe(broker_->Port(), "lumarix/+/availability");
        EXPECT_TRUE(daemon->WaitFor("connected to the broker", kLossPatience)) << restart;
        EXPECT_TRUE(BothOnline(probe));
        probe.Idle(500ms);
    }
    // Only the rack's sim is checked because the retained reset was addressed to the rack alone.
    EXPECT_TRUE(SentNoCommand(*udp)) << udp->Output();
    EXPECT_FALSE(daemon->Said("taken over")) << daemon->Output();
}

TEST_F(DaemonSimTest, CommandsSentDuringABrokerRestartRunOnceAndTheirResultsArrive) {
    UsePersistentBroker();
    auto [udp, serial, daemon] = StartSite();
    {
        MqttProbe probe(broker_->Port(), "lumarix/+/availability");
        ASSERT_TRUE(BothOnline(probe));
    }
    // Twice: the session outlives every connection, not only the first.
    for (std::size_t restart = 1; restart <= 2; ++restart) {
        broker_->Stop();
        // The broker is back while the service waits 4 s before its next attempt.
        ASSERT_TRUE(daemon->WaitFor("attempt 2:", kLossPatience)) << daemon->Output();
        broker_->Start();
        // Subscribed before the first command goes out, so no result can be missed. The service is
        // still away then, and the broker keeps the commands for it in its session.
        MqttProbe probe(broker_->Port(), "lumarix/+/result");
        for (int output = 1; output <= 8; ++output) {
            probe.Publish("lumarix/rack/output/" + std::to_string(output) + "/set",
                          std::to_string(restart == 1 ? 9 - output : output));
        }
        probe.Publish("lumarix/stage/output/1/set", std::to_string(3 + restart));
        probe.Publish("lumarix/stage/output/all/set", std::to_string(restart));
        EXPECT_TRUE(probe.WaitForMessages("lumarix/rack/result", 8, kLossPatience));
        EXPECT_TRUE(probe.WaitForMessages("lumarix/stage/result", 2, kLossPatience));
        // The waits above are content with the expected number. This second lets a command that
        // ran twice show itself as an eleventh result.
        probe.Idle(1s);
        std::size_t results = 0;
        for (const auto& m : probe.Messages()) {
            EXPECT_TRUE(Json(m.payload)[u"ok"].toBool()) << m.payload;
            ++results;
        }
        EXPECT_EQ(results, 10u) << restart;
        // The sims run through both rounds, so their traces add up: 8 and 2 commands after the
        // first restart, 16 and 4 after the second.
        EXPECT_EQ(CommandsReceived(*udp), 8 * restart) << udp->Output();
        EXPECT_EQ(CommandsReceived(*serial), 2 * restart) << serial->Output();
    }
}

TEST_F(DaemonSimTest, ThreeHundredDevicesAreAllPublished) {
    constexpr std::size_t kDevices = 300;
    // Nothing holds a port between the call that finds it and the sim that opens it, so the same
    // one can come up twice. The set drops repeats and the loop goes on until there are 300
    // different ones.
    std::set<int> ports;
    while (ports.size() < kDevices) {
        ports.insert(FreeLoopbackPort(SOCK_DGRAM));
    }
    std::string config = "[broker]\nhost = 127.0.0.1\nport = " + std::to_string(broker_->Port()) +
                         "\nclient_id = many\n";
    std::vector<std::unique_ptr<SimProcess>> sims;
    for (const int port : ports) {
        // The size before the push is the number of the new sim, so the ids run from d0 to d299.
        const std::string id = "d" + std::to_string(sims.size());
        sims.push_back(std::make_unique<SimProcess>(
            std::vector<std::string>{"--udp", udpAddress_, "--udp-port", std::to_string(port),
                                     "--name", id, "--quiet"},
            home_.Root()));
        config +=
            "[device." + id + "]\nlink = udp:" + udpAddress_ + ":" + std::to_string(port) + "\n";
    }
    // Waiting in a loop of its own lets all the sims start side by side instead of one after the
    // other.
    for (const auto& sim : sims) {
        ASSERT_TRUE(sim->WaitFor("ready")) << sim->Output();
    }
    MqttProbe probe(broker_->Port(), "lumarix/+/state");
    auto daemon = StartDaemon(config);
    EXPECT_TRUE(probe.WaitForTopics(kDevices, 60s)) << probe.Last().size() << " published";
    // (Each probe under the broker's queue of 1000 messages per client.)
    MqttProbe discovery(broker_->Port(), "homeassistant/device/#");
    MqttProbe availability(broker_->Port(), "lumarix/+/availability");
    MqttProbe service(broker_->Port(), "lumarix/bridge/state");
    ASSERT_TRUE(discovery.WaitForTopics(kDevices, 60s)) << discovery.Last().size();
    ASSERT_TRUE(availability.WaitForTopics(kDevices, 60s)) << availability.Last().size();
    ASSERT_TRUE(service.WaitFor("lumarix/bridge/state", "online"));
    // Puts the three probes' views together, as the hub would see them. merge() skips keys that
    // are already there, but the three filters share no topic, so nothing is lost. Each call takes
    // the present state, which is why it is used again after the kill.
    const auto retained = [&] {
        auto all = discovery.Last();
        all.merge(availability.Last());
        all.merge(service.Last());
        return all;
    };
    EXPECT_EQ(AvailableInTheHubsEyes(retained()).size(), kDevices);
    EXPECT_FALSE(daemon->Said("no broker connection")) << daemon->Output();
    // One broker connection carries them all.
    EXPECT_EQ(ConnectionsTo(daemon->Pid(), broker_->Port()), 1u) << daemon->Output();

    // Killed: the broker's last will of that one connection takes every device off the hub,
    // though each device's own availability still says online.
    daemon->Terminate(SIGKILL);
    EXPECT_TRUE(service.WaitFor("lumarix/bridge/state", "offline", kLossPatience));
    EXPECT_EQ(availability.Last().at("lumarix/d0/availability"), "online");
    // Each discovery message also lists the service's state among its conditions, so that one
    // topic going offline is enough to empty the set.
    EXPECT_TRUE(AvailableInTheHubsEyes(retained()).empty());
}

TEST_F(DaemonSimTest, SigtermPublishesOfflineAndDeathLeavesItToTheLastWill) {
    auto [udp, serial, daemon] = StartSite();
    MqttProbe probe(broker_->Port(), "lumarix/+/availability");
    ASSERT_TRUE(BothOnline(probe));
    EXPECT_EQ(daemon->Terminate(), 0);
    EXPECT_TRUE(probe.WaitFor("lumarix/rack/availability", "offline"));
    EXPECT_TRUE(probe.WaitFor("lumarix/stage/availability", "offline"));

    EXPECT_TRUE(daemon->Said("offline published")) << daemon->Output();

    // The one broker connection's last will speaks for the service, and with it for every
    // device (the discovery messages make a device available only while both say online).
    MqttProbe service(broker_->Port(), "lumarix/bridge/state");
    // The first service has ended by now, so its successor can take the same client id and the
    // same devices without being refused.
    daemon = StartDaemon(Config());
    const pid_t killed = daemon->Pid();
    // (The first service's messages satisfy `probe` already: wait for the service's own.)
    const std::string will = "lumarix/bridge/state";
    ASSERT_TRUE(service.WaitFor(will, "online"));
    daemon->Terminate(SIGKILL);
    EXPECT_TRUE(LockFilesOf(killed).empty()) << "the killed service's lock file stays behind";
    EXPECT_TRUE(service.WaitFor(will, "offline", kLossPatience));
}

TEST_F(DaemonSimTest, PasswordNeverAppearsInAnyOutput) {
    const std::string password = "pw-Xq83-not-for-logs";
    chmod(home_.Root().c_str(), 0755);  // the broker runs as the user mosquitto
    const std::string passwords = home_.Path("passwords");
    // The shell's output is thrown away and only the exit status counts. The password goes through
    // the shell unquoted, so it must not contain characters that mean something there.
    ASSERT_EQ(std::system(("mosquitto_passwd -b -c " + passwords + " bridge " + password +
                           " >/dev/null 2>&1")
                              .c_str()),
              0);
    broker_->Stop();
    broker_ =
        std::make_unique<BrokerProcess>("allow_anonymous false\npassword_file " + passwords + "\n");
    auto udp = StartUdpSim();
    auto serial = StartSerialSim();
    // The file ends in a newline while the broker knows the password without one, so logging in
    // from the file also shows that the service strips the line end.
    const std::string file = home_.Write("pw", password + "\n");
    const std::string user = "user = bridge\n";
    // A password file that every user can read is no secret: refused, with the mend.
    chmod(file.c_str(), 0644);
    auto readable = StartDaemon(Config(user + "password_file = " + file + "\n"));
    // Signal 0 is sent to nobody, so Terminate(0) only waits for the process to end by itself. The
    // status 2 is then the service's own verdict on its configuration.
    EXPECT_EQ(readable->Terminate(0), 2);
    EXPECT_TRUE(readable->Said("chmod 600 " + file)) << readable->Output();
    chmod(file.c_str(), 0600);

    // From the file and from the environment: the broker takes it, nothing prints it.
    auto fromFile = StartDaemon(Config(user + "password_file = " + file + "\n"));
    {
        // This broker takes no anonymous clients, so the probe has to log in too.
        MqttProbe probe(broker_->Port(), "lumarix/+/availability", "bridge", password);
        ASSERT_TRUE(probe.WaitFor("lumarix/rack/availability", "online"));
    }
    // The service has to be gone before the next one starts: both use the same client id and
    // devices, and the second would be refused.
    fromFile->Terminate();
    // Set in the test's own process for the service to inherit. It has to be removed again below,
    // or the later services would find a password there too.
    setenv("LUMARIXD_MQTT_PASSWORD", password.c_str(), 1);
    auto fromEnvironment = StartDaemon(Config(user));
    {
        MqttProbe probe(broker_->Port(), "lumarix/+/availability", "bridge", password);
        ASSERT_TRUE(probe.WaitFor("lumarix/stage/availability", "online"));
    }
    fromEnvironment->Terminate();
    // Refused by the broker, and a configuration that is not accepted.
    setenv("LUMARIXD_MQTT_PASSWORD", (password + "-wrong").c_str(), 1);
    auto refused = StartDaemon(Config(user));
    EXPECT_TRUE(refused->WaitFor("Not authorized")) << refused->Output();
    refused->Terminate();
    unsetenv("LUMARIXD_MQTT_PASSWORD");
    auto badConfig = StartDaemon(Config(user + "password = " + password + "\n"));
    EXPECT_EQ(badConfig->Terminate(0), 2);
    auto verbose = StartDaemon(Config(), {"--help"});
    verbose->Terminate(0);

    // Looking for the beginning of the password alone also catches a shortened one, and covers the
    // wrong password, which starts the same way.
    for (auto* process : {readable.get(), fromFile.get(), fromEnvironment.get(), refused.get(),
                          badConfig.get(), verbose.get(), udp.get(), serial.get()}) {
        EXPECT_EQ(process->Output().find("pw-Xq83"), std::string::npos) << process->Output();
    }
    // Shows that the service did log in and write its log, so the search above did not pass on
    // empty output.
    EXPECT_TRUE(fromFile->Said("rack: online")) << fromFile->Output();
    EXPECT_TRUE(badConfig->Said("the password does not go into this file"));
}

TEST_F(DaemonSimTest, TlsBrokerIsReachedOnlyWithItsCertificateAuthority) {
    // A certificate authority, a broker certificate for 127.0.0.1 signed by it, and one that
    // signed nothing; the broker listens with TLS beside its plain port.
    const TempDir& d = home_;
    chmod(d.Root().c_str(), 0755);  // the broker runs as the user mosquitto
    const std::string tlsPort = std::to_string(FreeLoopbackPort(SOCK_STREAM));
    const std::string make =
        "cd " + d.Root() +
        " && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.crt -days 2"
        " -subj /CN=lumarix-test-ca"
        " && openssl req -x509 -newkey rsa:2048 -nodes -keyout other.key -out other.crt -days 2"
        " -subj /CN=lumarix-other-ca"
        " && openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr"
        " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1"
        " && openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial"
        " -out server.crt -days 2 -copy_extensions copy && chmod 644 *.key";
    // The parentheses make the redirection cover every command of the chain and not just the last.
    ASSERT_EQ(std::system(("(" + make + ") >/dev/null 2>&1").c_str()), 0);
    broker_->Stop();
    broker_ = std::make_unique<BrokerProcess>(
        "allow_anonymous true\nlistener " + tlsPort + " 127.0.0.1\ncafile " + d.Path("ca.crt") +
        "\ncertfile " + d.Path("server.crt") + "\nkeyfile " + d.Path("server.key") + "\n");
    auto udp = StartUdpSim();
    // The probe listens on the broker's plain port while the service comes in over TLS. Both
    // listeners belong to one broker, so it sees what the service publishes without needing a
    // certificate.
    MqttProbe probe(broker_->Port(), "lumarix/rack/availability");

    // Plain MQTT to the TLS port: the broker drops every attempt, and the log says so.
    auto plain = StartDaemon(Config({}, std::stoi(tlsPort)));
    EXPECT_TRUE(plain->WaitFor("no broker connection")) << plain->Output();
    plain->Terminate();

    auto wrongAuthority = StartDaemon(
        Config("tls = on\nca_file = " + d.Path("other.crt") + "\n", std::stoi(tlsPort)));
    EXPECT_TRUE(wrongAuthority->WaitFor("certificate verify failed")) << wrongAuthority->Output();
    // A short wait that is meant to run out: the service must not have got through with a
    // certificate authority that didn't sign the broker's certificate.
    EXPECT_FALSE(probe.WaitFor("lumarix/rack/availability", "online", 1s));
    wrongAuthority->Terminate();

    auto daemon =
        StartDaemon(Config("tls = on\nca_file = " + d.Path("ca.crt") + "\n", std::stoi(tlsPort)));
    EXPECT_TRUE(probe.WaitFor("lumarix/rack/availability", "online")) << daemon->Output();
    // Again after a restart of the broker, through the TLS handshake of a later attempt.
    broker_->Stop();
    // The broker comes back only after the service has noticed the loss and failed once, so the
    // connection that follows is certain to be a new one.
    EXPECT_TRUE(daemon->WaitFor("attempt 1: Connection refused")) << daemon->Output();
    broker_->Start();
    MqttProbe again(broker_->Port(), "lumarix/rack/availability");
    EXPECT_TRUE(again.WaitFor("lumarix/rack/availability", "online")) << daemon->Output();
}

// A link to every switcher at once is no device link: the configuration is refused. The service
// runs in a network namespace of its own with no way out, so that nothing can leave the test.
TEST_F(DaemonSimTest, BroadcastLink_IsARefusedConfiguration) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "a network namespace needs root (CI runs as root)";
    }
    // The third argument is a command put in front of the service. unshare gives it a new network
    // namespace, which contains no interface but an unconfigured loopback.
    SimProcess daemon({"--foreground", "--config",
                       home_.Write("d.conf",
                                   "[broker]\nhost = 127.0.0.1\n\n[device.all]\n"
                                   "link = udp:255.255.255.255\n")},
                      home_.Root(), {"unshare", "--net", "--"}, LUMARIXD_PATH);
    EXPECT_TRUE(daemon.WaitFor("255.255.255.255 is the broadcast address")) << daemon.Output();
    EXPECT_EQ(daemon.Terminate(0), 2) << daemon.Output();
}

TEST_F(DaemonSimTest, HostilePayloadsMakeOneShortEscapedLogLineAndResult) {
    auto [udp, serial, daemon] = StartSite();
    MqttProbe probe(broker_->Port(), "lumarix/rack/result");
    MqttProbe online(broker_->Port(), "lumarix/+/availability");
    ASSERT_TRUE(BothOnline(online));
    // 1 << 20 is 1048576 bytes, the number that the shortened log line has to name below.
    probe.Publish("lumarix/rack/output/1/set", std::string(1 << 20, '7'));
    // The line break tries to start a log line that looks like the service's own, and the escape
    // sequence after it would clear a terminal's screen.
    probe.Publish("lumarix/rack/output/2/set", "9\nrack: online (udp:10.6.6.6)\x1b[2J");
    probe.Publish("lumarix/rack/name/set", "Hall\x1b]0;owned\x07");
    probe.Publish("lumarix/rack/output/3/set", std::string(100000, ' ') + "3");  // accepted
    ASSERT_TRUE(probe.WaitForMessages("lumarix/rack/result", 4));
    const auto results = probe.Messages();
    for (const auto& m : results) {
        EXPECT_LT(m.payload.size(), 600U);
        // Comparing addresses picks out the last message, which is why the loop goes by reference.
        // Results come in the order of the commands, and only the fourth, a 3 behind 100000
        // blanks, is valid.
        EXPECT_EQ(Json(m.payload)[u"ok"].toBool(), &m == &results.back()) << m.payload;
    }
    EXPECT_TRUE(Json(results[2].payload)[u"error"].toString().startsWith(
        QStringLiteral("Control characters")));
    // The result can reach the probe before the log line can be read from the service's output, so
    // the log is copied only after this wait.
    ASSERT_TRUE(daemon->WaitFor("name/set"));
    // One line each, none longer than a terminal's few rows, nothing that a terminal obeys.
    const std::string log = daemon->Output();
    EXPECT_EQ(log.find("\nrack: online (udp:10.6.6.6)"), std::string::npos) << log;
    EXPECT_EQ(log.find('\x1b'), std::string::npos);
    // The doubled backslashes stand for single ones in the log: the line break and the escape
    // character have to appear as the visible texts \n and \x1b.
    EXPECT_TRUE(daemon->Said("\"9\\nrack: online (udp:10.6.6.6)\\x1b[2J\" failed")) << log;
    EXPECT_TRUE(daemon->Said("... (1048576 bytes)\" failed")) << log;
    std::size_t longest = 0;
    for (std::size_t at = 0, end = 0; at < log.size(); at = end + 1) {
        // find() gives a huge value if no line break follows, and min() turns it into the end of
        // the text, so a last line without a break is measured too. For "ab\ncde" the ends are 2
        // and 6, the lengths 2 and 3.
        end = std::min(log.find('\n', at), log.size());
        longest = std::max(longest, end - at);
    }
    EXPECT_LT(longest, 600U);
    EXPECT_TRUE(SentNoCommand(*serial));
}

TEST_F(DaemonSimTest, SecondServiceWithTheSameConfigurationOrDeviceRefusesToStart) {
    auto [udp, serial, daemon] = StartSite();
    MqttProbe probe(broker_->Port(), "lumarix/+/availability");
    ASSERT_TRUE(BothOnline(probe));
    // Lets stragglers from the start arrive first, so that the count taken next is final and any
    // later message means a disturbance.
    probe.Idle(100ms);
    const std::size_t before = probe.Messages().size();
    const std::string first = "pid " + std::to_string(daemon->Pid());
    auto second = StartDaemon(Config());
    EXPECT_EQ(second->Terminate(0), 2);
    EXPECT_TRUE(second->Said("another lumarixd (" + first)) << second->Output();
    // Another configuration with one of the same devices (its link written another way).
    const std::string other = home_.Write(
        "other.conf", "[broker]\nhost = 127.0.0.1\nport = " + std::to_string(broker_->Port()) +
                          "\n[device.again]\nlink = com" + std::to_string(kCom) + "\n");
    auto third =
        std::make_unique<SimProcess>(std::vector<std::string>{"--foreground", "--config", other},
                                     home_.Root(), std::vector<std::string>{}, LUMARIXD_PATH);
    EXPECT_EQ(third->Terminate(0), 2);
    // The link was written as "com7" and is reported as COM7 with the terminal behind it, so links
    // are compared by what they lead to and not by their spelling.
    EXPECT_TRUE(third->Said("already serves the link COM" + std::to_string(kCom) + " (/dev/pts/"))
        << third->Output();
    // Another configuration with the same client id would take the first's broker session over.
    const std::string sameId =
        home_.Write("same-id.conf", Config().substr(0, Config().find("[device.rack]")) +
                                        "[device.elsewhere]\nlink = udp:" + udpAddress_ + ":1\n");
    auto fourth =
        std::make_unique<SimProcess>(std::vector<std::string>{"--foreground", "--config", sameId},
                                     home_.Root(), std::vector<std::string>{}, LUMARIXD_PATH);
    EXPECT_EQ(fourth->Terminate(0), 2);
    EXPECT_TRUE(fourth->Said("already serves the client id test-")) << fourth->Output();
    // The first carried on undisturbed.
    probe.Idle(300ms);
    // A lost session or a device going offline would have brought new availability messages, so an
    // unchanged count shows that the three refused services left the first one alone.
    EXPECT_EQ(probe.Messages().size(), before);
    EXPECT_EQ(daemon->Terminate(), 0);
}

// Another discovery prefix: the devices' discovery messages move, and nothing of them stays
// under the old prefix for a hub to show.
TEST_F(DaemonSimTest, SighupWithAnotherDiscoveryPrefixMovesTheDiscoveryMessages) {
    auto [udp, serial, daemon] = StartSite();
    // The plus sign stands for exactly one level, so this one filter covers both
    // "homeassistant/device/..." and "hub2/device/...".
    MqttProbe probe(broker_->Port(), "+/device/#");
    ASSERT_TRUE(probe.WaitForTopics(2));
    home_.Write("d.conf", Config("discovery_prefix = hub2\n"));
    kill(daemon->Pid(), SIGHUP);
    // An empty payload is how MQTT deletes a retained message, so only one with content counts as
    // a discovery message.
    EXPECT_TRUE(probe.WaitFor("hub2/device/lumarix_rack/config",
                              [](const std::string& p) { return !p.empty(); }));
    EXPECT_TRUE(probe.WaitFor("hub2/device/lumarix_stage/config",
                              [](const std::string& p) { return !p.empty(); }));
    probe.Idle(500ms);
    // The probe had both old messages before the reload. They are missing here only because the
    // service cleared them; without that a retained message would stay with the broker.
    EXPECT_EQ(probe.Last().count("homeassistant/device/lumarix_rack/config"), 0u);
    EXPECT_EQ(probe.Last().count("homeassistant/device/lumarix_stage/config"), 0u);
    MqttProbe late(broker_->Port(), "lumarix/+/state");
    EXPECT_TRUE(late.WaitForTopics(2));  // the devices' own topics stay
    EXPECT_EQ(daemon->Terminate(), 0);
}

TEST_F(DaemonSimTest, SighupReloadsTheConfigurationAndLeavesUnchangedDevicesOnline) {
    auto [udp, serial, daemon] = StartSite();
    MqttProbe probe(broker_->Port(), "lumarix/+/availability");
    ASSERT_TRUE(BothOnline(probe));
    probe.Idle(200ms);
    // Marks where the messages after the start begin; the loop near the end looks at those alone.
    const std::size_t before = probe.Messages().size();

    // The stage device goes, the rack stays, a second name for the rack's sim arrives.
    std::string config = Config();
    // The text is cut before the stage section, and the new device gets the rack's link. Two names
    // for one device are accepted within a single service, unlike the same device in two services.
    config = config.substr(0, config.find("[device.stage]")) +
             "[device.again]\nlink = udp:" + udpAddress_ + ":" + std::to_string(udpPort_) + "\n";
    home_.Write("d.conf", config);
    kill(daemon->Pid(), SIGHUP);
    EXPECT_TRUE(probe.WaitFor("lumarix/stage/availability", "offline"));
    EXPECT_TRUE(probe.WaitFor("lumarix/again/availability", "online"));
    EXPECT_TRUE(
        daemon->WaitFor("configuration reloaded: 1 device(s) unchanged, 1 stopped, 1 "
                        "started"))
        << daemon->Output();
    // On the one broker connection: the new device takes commands, the one that went none.
    MqttProbe results(broker_->Port(), "lumarix/+/result");
    results.Publish("lumarix/again/output/2/set", "4");
    results.Publish("lumarix/stage/output/2/set", "4");
    EXPECT_TRUE(results.WaitFor("lumarix/again/result",
                                R"({"command":"output/2/set","ok":true,"payload":"4"})"));
    // There is no answer to wait for from a device that is gone, so the test gives a wrong one
    // time to arrive.
    results.Idle(300ms);
    EXPECT_EQ(results.Last().count("lumarix/stage/result"), 0u);
    EXPECT_TRUE(SentNoCommand(*serial)) << serial->Output();

    // A configuration that is not accepted changes nothing.
    home_.Write("d.conf", "[device.broken\n");
    kill(daemon->Pid(), SIGHUP);
    EXPECT_TRUE(daemon->WaitFor("configuration not reloaded, the running one stays"))
        << daemon->Output();
    probe.Idle(300ms);
    // This covers both reloads, the accepted and the refused one. A device whose section didn't
    // change must not publish its availability even once, since going offline for a moment would
    // show up here.
    for (std::size_t i = before; i < probe.Messages().size(); ++i) {
        EXPECT_NE(probe.Messages()[i].topic, "lumarix/rack/availability")
            << probe.Messages()[i].payload;
    }
    EXPECT_EQ(daemon->Terminate(), 0);
    EXPECT_TRUE(probe.WaitFor("lumarix/rack/availability", "offline"));
    EXPECT_TRUE(probe.WaitFor("lumarix/again/availability", "offline"));
}

TEST_F(DaemonSimTest, SighupWithAnotherBrokerMovesEveryDeviceAndTheServiceOver) {
    auto [udp, serial, daemon] = StartSite();
    MqttProbe old(broker_->Port(), "lumarix/#");
    ASSERT_TRUE(BothOnline(old));
    // Declared after the service and so destroyed before it, which is why the test stops the
    // service itself at the end.
    BrokerProcess other;
    MqttProbe moved(other.Port(), "lumarix/#");
    home_.Write("d.conf", Config({}, other.Port()));
    kill(daemon->Pid(), SIGHUP);
    EXPECT_TRUE(
        daemon->WaitFor("configuration reloaded with a new broker connection: 2 "
                        "device(s) unchanged, 0 stopped, 0 started"))
        << daemon->Output();
    EXPECT_TRUE(BothOnline(moved));
    EXPECT_TRUE(old.WaitFor("lumarix/rack/availability", "offline"));
    EXPECT_TRUE(old.WaitFor("lumarix/stage/availability", "offline"));
    // Looks at the last payload seen and doesn't wait, so the old broker's probe is given time
    // first. A topic that never came counts as a mismatch.
    const auto service = [](MqttProbe& probe, const char* payload) {
        const auto last = probe.Last();
        const auto it = last.find("lumarix/bridge/state");
        return it != last.end() && it->second == payload;
    };
    old.Idle(300ms);
    EXPECT_TRUE(service(old, "offline"));
    EXPECT_TRUE(service(moved, "online"));
    // A command through the new broker shows that the subscriptions moved over as well, and not
    // only the published state.
    moved.Publish("lumarix/stage/output/all/set", "6");
    EXPECT_TRUE(moved.WaitFor("lumarix/stage/result",
                              R"({"command":"output/all/set","ok":true,"payload":"6"})"));
    EXPECT_EQ(daemon->Terminate(), 0);
}

TEST_F(DaemonSimTest, ConfigurationThatIsNoRegularFileIsRefusedAtOnce) {
    // Both paths can be opened and read without end, so a service that tried to read the whole
    // file would never get to its exit.
    for (const char* path : {"/dev/zero", "/dev/urandom"}) {
        auto daemon =
            std::make_unique<SimProcess>(std::vector<std::string>{"--foreground", "--config", path},
                                         home_.Root(), std::vector<std::string>{}, LUMARIXD_PATH);
        EXPECT_EQ(daemon->Terminate(0), 2);
        EXPECT_TRUE(daemon->Said(std::string(path) + ": is not a regular file"))
            << daemon->Output();
    }
}

TEST_F(DaemonSimTest, InputOutsideOneToEightIsPublishedAsUnknown) {
    // Started here by hand because StartUdpSim() has no way to pass the fault.
    auto udp = std::make_unique<SimProcess>(
        std::vector<std::string>{"--udp", udpAddress_, "--udp-port", std::to_string(udpPort_),
                                 "--fault", "range"},
        home_.Root());
    ASSERT_TRUE(udp->WaitFor("ready"));
    // The stage section is cut off because this test runs no serial sim.
    auto daemon = StartDaemon(Config().substr(0, Config().find("[device.stage]")));
    MqttProbe probe(broker_->Port(), "lumarix/rack/#");
    EXPECT_TRUE(probe.WaitFor("lumarix/rack/output/1", "unknown")) << daemon->Output();
    EXPECT_TRUE(probe.WaitFor("lumarix/rack/output/8", "unknown"));
    EXPECT_TRUE(
        daemon->WaitFor("the device reports an input outside 1 to 8 for output(s) 1, 2, 3, "
                        "4, 5, 6, 7, 8; published as unknown"))
        << daemon->Output();
    // Goes through everything that came, not just the last value of each topic, so a 0 published
    // for a moment before "unknown" would be found too.
    for (const auto& m : probe.Messages()) {
        EXPECT_TRUE(m.topic.find("/output/") == std::string::npos || m.payload != "0") << m.topic;
    }
}

}  // namespace
