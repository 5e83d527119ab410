// DeviceBridge against a real broker, with a device played in-process: what is published,
// retained and republished, and how commands are queued and refused.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <set>

#include "daemon/DeviceBridge.h"
#include "tests/daemon/BrokerProcess.h"
#include "tests/daemon/MqttProbe.h"

namespace {

using namespace std::chrono_literals;
// Availability, state, eight outputs, thirteen discovery messages.
constexpr std::size_t kRetainedPerDevice = 1 + 1 + 8 + 13;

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
    QString name = QStringLiteral("Rack A");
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

class BridgeBrokerTest : public ::testing::Test {
protected:
    void SetUp() override {
        config_.port = broker_.Port();
        config_.host = "127.0.0.1";
        config_.clientId = "bridge-test";
        bridge_ = Make();
        ASSERT_EQ(bridge_->Start(), "");
    }

    std::unique_ptr<DeviceBridge> Make() {
        DeviceLinkFactory factory = [this](const std::string&, IDeviceLink::Events events) {
            return std::make_unique<FakeLink>(device_, std::move(events));
        };
        return std::make_unique<DeviceBridge>(config_, std::nullopt,
                                              DeviceConfig{"rack", "udp:127.0.17.1", 1}, factory);
    }

    static std::vector<std::string> Results(MqttProbe& probe) {
        std::vector<std::string> results;
        for (const auto& m : probe.Messages()) {
            if (m.topic == "lumarix/rack/result") {
                results.push_back(m.payload);
            }
        }
        return results;
    }

    BrokerProcess broker_;
    BrokerConfig config_;
    FakeDevice device_;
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
        EXPECT_EQ(config[u"availability_topic"].toString(),
                  QStringLiteral("lumarix/rack/availability"));
        EXPECT_EQ(config[u"device"][u"name"].toString(), QStringLiteral("Rack A")) << topic;
        EXPECT_EQ(config[u"device"][u"identifiers"][0].toString(), QStringLiteral("lumarix_rack"));
        EXPECT_FALSE(config[u"unique_id"].toString().isEmpty());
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
    for (const char* button : {"restart", "power_on", "power_off"}) {
        expected.insert(std::string("homeassistant/button/lumarix_rack/") + button + "/config");
    }
    EXPECT_EQ(entities, expected);
    const auto select =
        QJsonDocument::fromJson(
            QByteArray::fromStdString(last.at("homeassistant/select/lumarix_rack/output_3/config")))
            .object();
    EXPECT_EQ(select[u"command_topic"].toString(), QStringLiteral("lumarix/rack/output/3/set"));
    EXPECT_EQ(select[u"state_topic"].toString(), QStringLiteral("lumarix/rack/output/3"));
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
    EXPECT_NE(results[0].find(R"("error":"the device went offline: the device does not answer")"),
              std::string::npos);
    EXPECT_NE(results[1].find(R"("error":"the device is offline")"), std::string::npos);

    device_.reachable = true;
    ASSERT_TRUE(probe.WaitFor("lumarix/rack/availability", "online"));
    EXPECT_EQ(device_.opens, 2);
    bridge_->Stop();
    EXPECT_TRUE(probe.WaitFor("lumarix/rack/availability", "offline"));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
