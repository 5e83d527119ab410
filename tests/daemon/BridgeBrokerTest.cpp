// DeviceBridge against a real broker, over a site hub with devices played in-process: what is
// published, retained and republished, how commands are queued and refused, and that they go
// through the site's locks and history.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <map>
#include <set>

#include "daemon/mqtt/BridgeTopics.h"
#include "daemon/mqtt/DeviceBridge.h"
#include "tests/daemon/BrokerProcess.h"
#include "tests/daemon/MqttProbe.h"
#include "tests/support/TempDir.h"

namespace {

using namespace std::chrono_literals;
// Availability, state, eight outputs, twelve discovery messages (no Power off button: the
// default command list has no power_off).
constexpr std::size_t kRetainedPerDevice = 1 + 1 + 8 + 12;
constexpr std::size_t kDiscoveryPerDevice = 12;

QJsonObject StateWithRoutes(const std::array<int, 8>& routes, const QString& name) {
    QJsonArray r;
    QJsonArray inputs;
    for (int i = 0; i < 8; ++i) {
        r.append(routes[static_cast<std::size_t>(i)]);
        inputs.append(
            QJsonObject{{QStringLiteral("mode_code"), 0}, {QStringLiteral("options"), 0}});
    }
    return {{QStringLiteral("name"), name},
            {QStringLiteral("routes"), r},
            {QStringLiteral("inputs"), inputs}};
}

// The device behind every session the bridge makes: its routing, what it received, and whether
// it answers at all.
struct FakeDevice {
    std::array<int, 8> routes{1, 1, 1, 1, 1, 1, 1, 1};
    QString name = QStringLiteral("Rack A          ");  // padded to 16, as the device does
    bool reachable = true;
    int commandMs = 20;  // how long a command takes to be confirmed
    std::vector<DeviceCommand> received;
    int opens = 0;
    class FakeLink* current = nullptr;

    QJsonObject State() const { return StateWithRoutes(routes, name); }
};

class FakeLink : public QObject, public IDeviceLink {
public:
    FakeLink(FakeDevice& device, Events events) : device_(device), events_(std::move(events)) {
        device_.current = this;
    }
    ~FakeLink() override {
        if (device_.current == this) {
            device_.current = nullptr;
        }
    }

    void Open() override {
        ++device_.opens;
        QTimer::singleShot(0, this, [this] {
            if (device_.reachable) {
                events_.stateRead(device_.State());
            } else {
                events_.lost("the device does not answer");
            }
        });
    }

    void Execute(const DeviceCommand& command,
                 std::function<void(const CommandOutcome&)> done) override {
        device_.received.push_back(command);
        QTimer::singleShot(device_.commandMs, this, [this, command, done] {
            if (command.kind == DeviceCommand::Kind::Route) {
                device_.routes[static_cast<std::size_t>(command.output - 1)] = command.input;
            }
            done({true, {}});
            events_.stateRead(device_.State());
        });
    }

    // The device changed by itself (its front panel): the change stamp poll reads it again.
    void ChangedOnDevice() { events_.stateRead(device_.State()); }
    void Vanish() {
        device_.reachable = false;
        events_.lost("the device does not answer");
    }

private:
    FakeDevice& device_;
    Events events_;
};

// Runs the event loop for `time`.
void RunEventsFor(std::chrono::milliseconds time) {
    QEventLoop loop;
    QTimer::singleShot(time, &loop, &QEventLoop::quit);
    loop.exec();
}

class BridgeBrokerTest : public ::testing::Test {
protected:
    static constexpr const char* kService = "lumarix/bridge/bridge-test/availability";

    void SetUp() override {
        MqttSession::Settings settings;
        settings.host = "127.0.0.1";
        settings.port = broker_.Port();
        settings.clientId = "bridge-test";
        settings.willTopic = kService;
        settings.willPayload = "offline";
        mqtt_ = std::make_unique<MqttSession>(settings);
        DeviceLinkFactory factory = [this](const std::string& link, IDeviceLink::Events events) {
            return std::make_unique<FakeLink>(*devices_.at(link), std::move(events));
        };
        std::string error;
        hub_ = SiteHub::Open({{}, state_.Path("site.db"), {}}, factory, error);
        ASSERT_TRUE(hub_) << error;
        hub_->Start();
        bridge_ = Make(device_, {"rack", "udp:127.0.17.1", 1, std::nullopt});
        ASSERT_EQ(mqtt_->Start(), "");
        bridge_->Start();
    }

    // A device added to the hub, and its bridge.
    std::unique_ptr<DeviceBridge> Make(FakeDevice& device, const DeviceConfig& config) {
        devices_[config.link] = &device;
        hubSettings_.devices.push_back(config);
        hub_->Reload(hubSettings_);
        return std::make_unique<DeviceBridge>(BrokerConfig{}, config, *mqtt_, *hub_);
    }

    static std::vector<std::string> Results(MqttProbe& probe, const std::string& id = "rack") {
        std::vector<std::string> results;
        for (const auto& m : probe.Messages()) {
            if (m.topic == "lumarix/" + id + "/result") {
                results.push_back(m.payload);
            }
        }
        return results;
    }

    BrokerProcess broker_;
    MqttProbe fromTheStart_{broker_.Port(), "homeassistant/#"};
    FakeDevice device_;
    std::map<std::string, FakeDevice*> devices_;  // by link
    TempDir state_;
    SiteHub::Settings hubSettings_{{}, state_.Path("site.db"), {}};
    std::unique_ptr<SiteHub> hub_;
    std::unique_ptr<MqttSession> mqtt_;
    std::unique_ptr<DeviceBridge> bridge_;
};

TEST_F(BridgeBrokerTest, StateAndDiscoveryAreRetainedAndDescribeTheDevice) {
    {
        MqttProbe early(broker_.Port(), "#");
        // The state comes last of what a state read publishes (the bridge goes by topic order).
        ASSERT_TRUE(early.WaitFor("lumarix/rack/state", [](const std::string& p) {
            return p.find("Rack A") != std::string::npos;
        }));
    }
    MqttProbe probe(broker_.Port(), "#");  // a late subscriber gets all of it, retained
    ASSERT_TRUE(probe.WaitForTopics(kRetainedPerDevice));
    for (const auto& m : probe.Messages()) {
        EXPECT_TRUE(m.retained) << m.topic;
    }
    const auto last = probe.Last();
    for (int output = 1; output <= 8; ++output) {
        EXPECT_EQ(last.at("lumarix/rack/output/" + std::to_string(output)), "1");
    }
    EXPECT_EQ(
        QJsonDocument::fromJson(QByteArray::fromStdString(last.at("lumarix/rack/state"))).object(),
        device_.State());

    std::set<std::string> entities;
    for (const auto& [topic, payload] : last) {
        if (topic.rfind("homeassistant/", 0) != 0) {
            continue;
        }
        QJsonParseError error{};
        const QJsonObject config =
            QJsonDocument::fromJson(QByteArray::fromStdString(payload), &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << topic;
        entities.insert(topic);
        // Available only while the device and the service both are.
        EXPECT_EQ(config[u"availability_mode"], QStringLiteral("all"));
        EXPECT_EQ(config[u"availability"][0][u"topic"],
                  QStringLiteral("lumarix/rack/availability"));
        EXPECT_EQ(config[u"availability"][1][u"topic"], QString::fromLatin1(kService));
        EXPECT_EQ(config[u"device"][u"name"].toString(), QStringLiteral("Rack A")) << topic;
        EXPECT_EQ(config[u"device"][u"identifiers"][0].toString(), QStringLiteral("lumarix_rack"));
        EXPECT_FALSE(config[u"unique_id"].toString().isEmpty());
        // The hub takes the entity id from default_entity_id (DOMAIN.ID); it no longer reads
        // object_id.
        const std::string component = topic.substr(14, topic.find('/', 14) - 14);
        EXPECT_EQ(config[u"default_entity_id"].toString().toStdString(),
                  component + "." + config[u"unique_id"].toString().toStdString());
        EXPECT_FALSE(config.contains(u"object_id")) << topic;
        if (topic.find("/select/") != std::string::npos) {
            const QJsonArray options = config[u"options"].toArray();
            ASSERT_EQ(options.size(), 8) << topic;
            EXPECT_EQ(options.first().toString(), QStringLiteral("Input 1"));
            EXPECT_EQ(options.last().toString(), QStringLiteral("Input 8"));
        }
    }
    std::set<std::string> expected;
    for (const char* output : {"1", "2", "3", "4", "5", "6", "7", "8", "all"}) {
        expected.insert(std::string("homeassistant/select/lumarix_rack/output_") + output +
                        "/config");
    }
    expected.insert("homeassistant/sensor/lumarix_rack/name/config");
    for (const char* button : {"restart", "power_on"}) {
        expected.insert(std::string("homeassistant/button/lumarix_rack/") + button + "/config");
    }
    EXPECT_EQ(entities, expected);
    const auto select =
        QJsonDocument::fromJson(
            QByteArray::fromStdString(last.at("homeassistant/select/lumarix_rack/output_3/config")))
            .object();
    EXPECT_EQ(select[u"command_topic"].toString(), QStringLiteral("lumarix/rack/output/3/set"));
    EXPECT_EQ(select[u"state_topic"].toString(), QStringLiteral("lumarix/rack/output/3"));

    // Published once, after the state read, under the device's own name.
    // Besides, the Power off button that an earlier command list may have left is removed.
    std::size_t described = 0;
    for (const auto& m : fromTheStart_.Messages()) {
        if (m.payload.empty()) {
            EXPECT_EQ(m.topic, "homeassistant/button/lumarix_rack/power_off/config");
            continue;
        }
        ++described;
        EXPECT_NE(m.payload.find(R"("name":"Rack A"})"), std::string::npos) << m.payload;
    }
    EXPECT_EQ(described, kDiscoveryPerDevice);
}

TEST_F(BridgeBrokerTest, CommandsRunInArrivalOrderAndBadOnesSendNothing) {
    MqttProbe probe(broker_.Port(), "lumarix/rack/#");
    ASSERT_TRUE(probe.WaitFor("lumarix/rack/availability", "online"));
    probe.Publish("lumarix/rack/output/1/set", "2");
    probe.Publish("lumarix/rack/output/9/set", "1");
    probe.Publish("lumarix/rack/output/2/set", "Input 3");
    probe.Publish("lumarix/rack/command", "reboot");
    probe.Publish("lumarix/rack/output/1/set", "4");
    ASSERT_TRUE(probe.WaitFor("lumarix/rack/output/2", "3"));
    ASSERT_TRUE(probe.WaitForMessages("lumarix/rack/result", 5));

    ASSERT_EQ(device_.received.size(), 3u);
    EXPECT_EQ(device_.received[0].output, 1);
    EXPECT_EQ(device_.received[0].input, 2);
    EXPECT_EQ(device_.received[1].output, 2);
    EXPECT_EQ(device_.received[1].input, 3);
    EXPECT_EQ(device_.received[2].input, 4);
    const auto results = Results(probe);
    ASSERT_EQ(results.size(), 5u);
    EXPECT_EQ(results[0], R"({"command":"output/1/set","ok":true,"payload":"2"})");
    EXPECT_EQ(
        results[1],
        R"({"command":"output/9/set","error":"no output '9': outputs are 1 to 8 and all","ok":false,"payload":"1"})");
    EXPECT_EQ(results[2], R"({"command":"output/2/set","ok":true,"payload":"Input 3"})");
    EXPECT_NE(results[3].find(R"("command":"command","error":"unknown command)"),
              std::string::npos);
    EXPECT_EQ(results[4], R"({"command":"output/1/set","ok":true,"payload":"4"})");
}

TEST_F(BridgeBrokerTest, RetainedCommandsAndThoseNotListedAreRefused) {
    FakeDevice hallDevice;
    std::string error;
    auto hall = Make(hallDevice,
                     {"hall", "udp:127.0.17.2", 2, ParseCommandSet("defaults, power_off", error)});
    hall->Start();
    MqttProbe probe(broker_.Port(), "lumarix/+/#");
    ASSERT_TRUE(probe.WaitFor("lumarix/rack/availability", "online"));
    ASSERT_TRUE(probe.WaitFor("lumarix/hall/availability", "online"));
    struct Case {
        const char* id;
        const char* payload;
        bool retained;
        const char* refusal;  // nullptr: it runs
    };
    const Case cases[] = {
        {"rack", "reset", true, "retain"},
        {"rack", "defaults", false, "'defaults' is not among the commands"},
        {"rack", "power_off", false, "'power_off' is not among the commands"},
        {"rack", "power_on", false, nullptr},
        {"hall", "reset", false, "'reset' is not among the commands"},
        {"hall", "defaults", false, nullptr},
        {"hall", "power_off", true, "retain"},
    };
    for (const auto& c : cases) {
        probe.Publish(std::string("lumarix/") + c.id + "/command", c.payload, c.retained);
    }
    ASSERT_TRUE(probe.WaitForMessages("lumarix/rack/result", 4));
    ASSERT_TRUE(probe.WaitForMessages("lumarix/hall/result", 3));
    std::map<std::string, std::vector<std::string>> results{{"rack", Results(probe, "rack")},
                                                            {"hall", Results(probe, "hall")}};
    for (const auto& c : cases) {
        // Refusals come at once, results of what runs when the device confirms it.
        const auto& all = results[c.id];
        const auto result = std::find_if(all.begin(), all.end(), [&](const std::string& r) {
            return r.find(std::string(R"("payload":")") + c.payload + "\"") != std::string::npos;
        });
        ASSERT_NE(result, all.end()) << c.id << " " << c.payload;
        EXPECT_EQ(result->find(R"("ok":true)") != std::string::npos, c.refusal == nullptr)
            << c.id << " " << c.payload << ": " << *result;
        if (c.refusal != nullptr) {
            EXPECT_NE(result->find(c.refusal), std::string::npos) << *result;
        }
    }
    using Kind = DeviceCommand::Kind;
    ASSERT_EQ(device_.received.size(), 1u);
    EXPECT_EQ(device_.received[0].kind, Kind::PowerOn);
    ASSERT_EQ(hallDevice.received.size(), 1u);
    EXPECT_EQ(hallDevice.received[0].kind, Kind::Defaults);
}

TEST_F(BridgeBrokerTest, HubGetsControlsOnlyForTheCommandsABridgeAccepts) {
    // What an earlier command list left on the broker: a button this bridge no longer takes.
    const std::string hallRestart = "homeassistant/button/lumarix_hall/restart/config";
    {
        MqttProbe earlier(broker_.Port(), "lumarix/none");
        earlier.Publish(hallRestart, R"({"name":"Restart"})", true);
        earlier.Idle(200ms);
    }
    FakeDevice hallDevice;
    std::string error;
    auto hall =
        Make(hallDevice, {"hall", "udp:127.0.17.2", 2, ParseCommandSet("power_off", error)});
    hall->Start();
    {
        MqttProbe probe(broker_.Port(), "lumarix/+/availability");
        ASSERT_TRUE(probe.WaitFor("lumarix/rack/availability", "online"));
        ASSERT_TRUE(probe.WaitFor("lumarix/hall/availability", "online"));
        probe.Idle(300ms);
    }
    MqttProbe late(broker_.Port(), "homeassistant/#");
    late.Idle(500ms);
    std::set<std::string> rack;
    std::set<std::string> hallTopics;
    for (const auto& [topic, payload] : late.Last()) {
        const std::string object = topic.substr(topic.find("/lumarix_") + 1);
        (topic.find("lumarix_hall") != std::string::npos ? hallTopics : rack).insert(object);
    }
    std::set<std::string> expected{"lumarix_rack/name/config", "lumarix_rack/restart/config",
                                   "lumarix_rack/power_on/config"};
    for (const char* output : {"1", "2", "3", "4", "5", "6", "7", "8", "all"}) {
        expected.insert(std::string("lumarix_rack/output_") + output + "/config");
    }
    EXPECT_EQ(rack, expected);  // no Power off: power_off is not in the default list
    EXPECT_EQ(hallTopics,
              (std::set<std::string>{"lumarix_hall/name/config", "lumarix_hall/power_off/config"}));
}

TEST_F(BridgeBrokerTest, ResultOfACommandFinishedWithoutBrokerArrivesAfterwards) {
    {
        MqttProbe probe(broker_.Port(), "lumarix/rack/#");
        ASSERT_TRUE(probe.WaitFor("lumarix/rack/availability", "online"));
        device_.commandMs = 1000;
        probe.Publish("lumarix/rack/output/1/set", "4");
        for (int i = 0; i < 1000 && device_.received.empty(); ++i) {
            probe.Idle(10ms);
        }
        ASSERT_EQ(device_.received.size(), 1u);
    }
    broker_.Stop();
    RunEventsFor(1500ms);  // the command is confirmed while there is no broker
    broker_.Start();
    MqttProbe probe(broker_.Port(), "lumarix/rack/result");
    EXPECT_TRUE(probe.WaitFor("lumarix/rack/result",
                              R"({"command":"output/1/set","ok":true,"payload":"4"})", 30s));
}

TEST_F(BridgeBrokerTest, OnlyWhatChangedIsPublishedAgain) {
    MqttProbe probe(broker_.Port(), "#");
    ASSERT_TRUE(probe.WaitFor("lumarix/rack/availability", "online"));
    ASSERT_TRUE(probe.WaitForTopics(kRetainedPerDevice));
    probe.Forget();
    device_.routes[2] = 7;
    device_.current->ChangedOnDevice();
    device_.current->ChangedOnDevice();  // the same state once more changes nothing
    ASSERT_TRUE(probe.WaitFor("lumarix/rack/output/3", "7"));
    probe.Idle(200ms);
    std::vector<std::string> topics;
    for (const auto& m : probe.Messages()) {
        topics.push_back(m.topic);
    }
    EXPECT_EQ(topics, (std::vector<std::string>{"lumarix/rack/output/3", "lumarix/rack/state"}));
}

TEST_F(BridgeBrokerTest, RestartedBrokerGetsEveryRetainedMessageAgain) {
    std::map<std::string, std::string> before;
    {
        MqttProbe probe(broker_.Port(), "#");
        ASSERT_TRUE(probe.WaitFor("lumarix/rack/availability", "online"));
        ASSERT_TRUE(probe.WaitForTopics(kRetainedPerDevice));
        before = probe.Last();
    }
    broker_.Stop();
    broker_.Start();  // no persistence: it remembers nothing
    MqttProbe probe(broker_.Port(), "#");
    ASSERT_TRUE(probe.WaitForTopics(kRetainedPerDevice, 40s));
    probe.Idle(200ms);
    EXPECT_EQ(probe.Last(), before);
}

// What a reload does on the running session: a bridge added to it subscribes at once, one that
// leaves is unsubscribed, and one that leaves while the broker is away says offline at the next
// connection.
TEST_F(BridgeBrokerTest, BridgesAddedToAndLeavingTheConnectedSession) {
    {
        MqttProbe probe(broker_.Port(), "lumarix/+/#");
        ASSERT_TRUE(probe.WaitFor("lumarix/rack/availability", "online"));
        FakeDevice hallDevice;
        auto hall = Make(hallDevice, {"hall", "udp:127.0.17.2", 2, std::nullopt});
        hall->Start();
        ASSERT_TRUE(probe.WaitFor("lumarix/hall/availability", "online"));
        probe.Publish("lumarix/hall/output/1/set", "2");
        EXPECT_TRUE(probe.WaitFor("lumarix/hall/result",
                                  R"({"command":"output/1/set","ok":true,"payload":"2"})"));
        // Gone from the session: nothing for it arrives any more.
        hall->Leave();
        EXPECT_TRUE(probe.WaitFor("lumarix/hall/availability", "offline"));
        int forHall = 0;
        QObject counting;  // ends the connection with this block
        QObject::connect(mqtt_.get(), &MqttSession::MessageArrived, &counting,
                         [&forHall](const QString& topic) {
                             forHall += topic.startsWith(u"lumarix/hall/") ? 1 : 0;
                         });
        probe.Publish("lumarix/hall/output/1/set", "3");
        probe.Idle(300ms);
        EXPECT_EQ(forHall, 0);
    }
    broker_.Stop();
    RunEventsFor(1500ms);  // the session has seen the broker go
    bridge_->Leave();
    bridge_.reset();
    broker_.Start();  // no persistence: only what the session kept comes again
    MqttProbe probe(broker_.Port(), "lumarix/#");
    EXPECT_TRUE(probe.WaitFor("lumarix/rack/availability", "offline", 40s));
}

TEST_F(BridgeBrokerTest, VanishedDeviceGoesOfflineAndBackOnlineAndStopSaysOffline) {
    MqttProbe probe(broker_.Port(), "lumarix/rack/#");
    ASSERT_TRUE(probe.WaitFor("lumarix/rack/availability", "online"));
    device_.commandMs = 10000;  // a command still waiting when the device vanishes
    probe.Publish("lumarix/rack/output/1/set", "5");
    for (int i = 0; i < 1000 && device_.received.empty(); ++i) {
        probe.Idle(10ms);
    }
    device_.current->Vanish();
    ASSERT_TRUE(probe.WaitFor("lumarix/rack/availability", "offline"));
    probe.Publish("lumarix/rack/output/2/set", "5");
    ASSERT_TRUE(probe.WaitForMessages("lumarix/rack/result", 2));
    const auto results = Results(probe);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_NE(results[0].find(R"(the device went offline while it carried it out: the device )"
                              R"(does not answer")"),
              std::string::npos)
        << results[0];
    EXPECT_NE(results[1].find(R"(the device is offline: the device does not answer")"),
              std::string::npos)
        << results[1];

    device_.reachable = true;
    ASSERT_TRUE(probe.WaitFor("lumarix/rack/availability", "online"));
    EXPECT_EQ(device_.opens, 2);
    bridge_->Stop();
    EXPECT_TRUE(probe.WaitFor("lumarix/rack/availability", "offline"));
}

TEST_F(BridgeBrokerTest, StopAnswersTheRunningCommandAndThoseWaitingBehindIt) {
    MqttProbe probe(broker_.Port(), "lumarix/rack/#");
    ASSERT_TRUE(probe.WaitFor("lumarix/rack/availability", "online"));
    // The broker has delivered these for good: a stop that drops them leaves no trace of them.
    device_.commandMs = 10000;
    probe.Publish("lumarix/rack/output/1/set", "5");
    probe.Publish("lumarix/rack/output/2/set", "6");
    for (int i = 0; i < 1000 && device_.received.empty(); ++i) {
        probe.Idle(10ms);
    }
    probe.Idle(200ms);  // the second has arrived and waits
    bridge_->Stop();
    ASSERT_TRUE(probe.WaitForMessages("lumarix/rack/result", 2));
    const auto results = Results(probe);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_NE(
        results[0].find(R"("command":"output/1/set","error":"stopped by the service's end or a )"
                        R"(reload while the device carried it out: whether it took )"
                        R"(effect is unknown")"),
        std::string::npos)
        << results[0];
    EXPECT_NE(
        results[1].find(R"("command":"output/2/set","error":"stopped by the service's end or a )"
                        R"(reload before it ran: send it again")"),
        std::string::npos)
        << results[1];
    EXPECT_EQ(device_.received.size(), 1u);
}

// MQTT is one client of the site: its routes meet the locks of everyone else, and what it
// changes is recorded as the client "mqtt".
TEST_F(BridgeBrokerTest, RoutesRespectTheSitesLocksAndAreRecordedAsMqtt) {
    MqttProbe probe(broker_.Port(), "lumarix/rack/#");
    ASSERT_TRUE(probe.WaitFor("lumarix/rack/availability", "online"));
    ASSERT_TRUE(hub_->Lock({"alice", "http", "127.0.0.1", false}, "rack", 1).ok());
    probe.Publish("lumarix/rack/output/1/set", "3");
    probe.Publish("lumarix/rack/output/all/set", "5");
    probe.Publish("lumarix/rack/output/2/set", "4");
    ASSERT_TRUE(probe.WaitForMessages("lumarix/rack/result", 3));
    const auto results = Results(probe);
    ASSERT_EQ(results.size(), 3u);
    for (const std::size_t refused : {0, 1}) {
        EXPECT_NE(results[refused].find(R"("ok":false)"), std::string::npos) << results[refused];
        EXPECT_NE(results[refused].find("alice"), std::string::npos) << results[refused];
    }
    EXPECT_EQ(results[2], R"({"command":"output/2/set","ok":true,"payload":"4"})");
    ASSERT_EQ(device_.received.size(), 1u);
    EXPECT_EQ(device_.received[0].output, 2);

    const std::vector<Change>& history = hub_->Model().State().history;
    const auto route = std::find_if(history.begin(), history.end(), [](const Change& c) {
        return c.kind == ChangeKind::Route && c.by == "mqtt";
    });
    ASSERT_NE(route, history.end());
    EXPECT_EQ(route->via, "mqtt");
    EXPECT_EQ(route->device, "rack");
    EXPECT_EQ(route->number, 2);
    EXPECT_EQ(route->after, "4");
    EXPECT_TRUE(route->ok);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
