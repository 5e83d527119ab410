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
#include "daemon/mqtt/PublishedDevices.h"
#include "daemon/mqtt/SiteBridge.h"
#include "tests/daemon/BrokerProcess.h"
#include "tests/daemon/DiscoverySchema.h"
#include "tests/daemon/MqttProbe.h"
#include "tests/support/TempDir.h"

namespace {

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
// Availability, state, eight outputs, all outputs, one discovery message.
constexpr std::size_t kRetainedPerDevice = 1 + 1 + 8 + 1 + 1;
// Follows from the discovery prefix, the topic prefix and the id "rack" given in SetUp; a change
// to any of them must be made here too.
constexpr const char* kRackDiscovery = "homeassistant/device/lumarix_rack/config";

// A payload that is no JSON object gives an empty object, so the predicates passed to WaitFor
// simply stay false for it and the wait goes on.
QJsonObject Json(const std::string& payload) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(payload)).object();
}

// Component key to platform, of a discovery message.
std::map<std::string, std::string> Platforms(const QJsonObject& discovery) {
    std::map<std::string, std::string> platforms;
    const QJsonObject components = discovery[u"components"].toObject();
    for (auto it = components.begin(); it != components.end(); ++it) {
        // A component without a platform enters the map with an empty string, so a comparison with
        // the expected map still shows it.
        platforms[it.key().toStdString()] = it.value()[u"platform"].toString().toStdString();
    }
    return platforms;
}

// Builds just the keys name, routes and inputs. routes[i] is the input shown on output i + 1, so
// {1, 1, 7, ...} means that output 3 shows input 7.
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
    // Index 0 is output 1. Every output starts on input 1, so "all outputs" has one common value
    // at first.
    std::array<int, 8> routes{1, 1, 1, 1, 1, 1, 1, 1};
    QString name = QStringLiteral("Rack A          ");  // padded to 16, as the device does
    // Read when the timer of an Open fires, not when Open is called. A test brings the device back
    // by setting it to true, and the next open succeeds.
    bool reachable = true;
    int commandMs = 20;  // how long a command takes to be confirmed
    // Filled as soon as a command is handed over, before it is confirmed. Its size tells how many
    // commands were sent, not how many were finished.
    std::vector<DeviceCommand> received;
    // Counts each Open, so a device that was lost and found once again has 2.
    int opens = 0;
    // The link now in use, not owned. A link enters itself when it is made and takes itself out
    // when it is destroyed, so this is null while no link exists.
    class FakeLink* current = nullptr;

    QJsonObject State() const { return StateWithRoutes(routes, name); }
};

// Stands in for a session with a device. Every answer to Open and Execute comes from a timer and
// so through the event loop, never from inside the call itself. The timers have the link as their
// context object, so destroying the link drops the answers still due.
class FakeLink : public QObject, public IDeviceLink {
public:
    FakeLink(FakeDevice& device, Events events) : device_(device), events_(std::move(events)) {
        device_.current = this;
    }
    ~FakeLink() override {
        // Clears the entry only if it is still this link's own. When a new link was made before
        // the old one goes, the entry already points at the new one and must stay.
        if (device_.current == this) {
            device_.current = nullptr;
        }
    }

    void Open() override {
        ++device_.opens;
        // A delay of 0 still means the next turn of the event loop, so the caller of Open has
        // returned before it hears of the state or the loss.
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
        // The delay is taken when the command starts. Changing commandMs later affects the
        // commands that follow, not the one that is running.
        QTimer::singleShot(device_.commandMs, this, [this, command, done] {
            // Only a Route changes the routing kept here: output 3 is stored at index 2. Other
            // kinds, RouteAll among them, are recorded and confirmed but leave the routes as they
            // were.
            if (command.kind == DeviceCommand::Kind::Route) {
                device_.routes[static_cast<std::size_t>(command.output - 1)] = command.input;
            }
            // As the device session does: the state it confirmed, then the answer.
            events_.stateRead(device_.State());
            done({true, {}});
        });
    }

    // The device changed by itself (its front panel): the change stamp poll reads it again.
    void ChangedOnDevice() { events_.stateRead(device_.State()); }
    // The flag is cleared before the loss is reported, so that a new attempt to open the link
    // fails as well until a test sets it again.
    void Vanish() {
        device_.reachable = false;
        events_.lost("the device does not answer");
    }

private:
    // Held by reference: the device must outlive every link the hub makes for it, which the order
    // of the fixture's members sees to.
    FakeDevice& device_;
    Events events_;
};

// Runs the event loop for `time`.
void RunEventsFor(std::chrono::milliseconds time) {
    // The hub, the bridge and the fake links work on the test's own thread, driven by its event
    // loop. A plain sleep would stop their timers along with the test, so the time is spent in a
    // nested loop.
    QEventLoop loop;
    QTimer::singleShot(time, &loop, &QEventLoop::quit);
    loop.exec();
}

// Puts together a broker process, a hub with its store in a temporary directory, one MQTT session
// and the bridge of the device "rack". Tests act from outside through a probe, as any MQTT client
// would, or on the fake device, and then look at what arrives on the other side.
class BridgeBrokerTest : public ::testing::Test {
protected:
    // The session's will topic. It is also the second availability topic in the discovery message,
    // so devices count as unavailable when the service is gone.
    static constexpr const char* kService = "lumarix/bridge/state";

    void SetUp() override {
        MqttSession::Settings settings;
        settings.host = "127.0.0.1";
        settings.port = broker_.Port();
        settings.clientId = "bridge-test";
        // The broker publishes the will by itself when the connection ends without a proper
        // disconnect, so "offline" appears even if the service cannot send it.
        settings.willTopic = kService;
        settings.willPayload = "offline";
        mqtt_ = std::make_unique<MqttSession>(settings);
        // The hub asks for a link by its address. at() throws for an address that was not
        // registered, so a device must be in devices_ before the hub opens a link to it.
        DeviceLinkFactory factory = [this](const std::string& link, IDeviceLink::Events events) {
            return std::make_unique<FakeLink>(*devices_.at(link), std::move(events));
        };
        std::string error;
        // Opened without any device. Devices come in through Make, the same way for "rack" here as
        // for "hall" in the tests.
        hub_ = SiteHub::Open({{}, state_.Path("site.db"), {}}, factory, error);
        ASSERT_TRUE(hub_) << error;
        hub_->Start();
        // The bridge needs the hub and the session to exist, as it keeps working with both. It is
        // started only after the session.
        bridge_ = Make(device_, {"rack", "udp:127.0.17.1", 1, std::nullopt});
        ASSERT_EQ(mqtt_->Start(), "");
        bridge_->Start();
    }

    // A device added to the hub, and its bridge.
    std::unique_ptr<DeviceBridge> Make(FakeDevice& device, const DeviceConfig& config) {
        // Registered before the reload, because the reload can make the hub ask the factory for
        // this link.
        devices_[config.link] = &device;
        // The settings pile up over the calls, so the reload for a second device still lists the
        // first and does not drop it.
        hubSettings_.devices.push_back(config);
        hub_->Reload(hubSettings_);
        return std::make_unique<DeviceBridge>(BrokerConfig{}, config, *mqtt_, *hub_);
    }

    // Payloads in the order they arrived. Tests rely on that to match results[0] with the first
    // command and so on, as long as the probe was listening from the start and has not been told
    // to forget.
    static std::vector<std::string> Results(MqttProbe& probe, const std::string& id = "rack") {
        std::vector<std::string> results;
        for (const auto& m : probe.Messages()) {
            if (m.topic == "lumarix/" + id + "/result") {
                results.push_back(m.payload);
            }
        }
        return results;
    }

    // Members are destroyed from the last to the first: the bridge, then the session, then the hub
    // with its links, and after them the fake devices and the broker. Moving a member can leave a
    // link with a reference to a device that is gone.
    BrokerProcess broker_;
    // Subscribed before the bridge exists, so it sees each discovery message as it is published. A
    // later subscriber would get just the last one that was retained.
    MqttProbe fromTheStart_{broker_.Port(), "homeassistant/#"};
    FakeDevice device_;
    FakeDevice hallDevice_;  // a second device, for the tests that add one; outlives the hub
    std::map<std::string, FakeDevice*> devices_;  // by link
    TempDir state_;
    // Uses state_, which is therefore declared before it. SetUp opens the hub on the same database
    // path.
    SiteHub::Settings hubSettings_{{}, state_.Path("site.db"), {}};
    std::unique_ptr<SiteHub> hub_;
    std::unique_ptr<MqttSession> mqtt_;
    std::unique_ptr<DeviceBridge> bridge_;
};

// Checks what a client finds when it subscribes after everything was published: the raw topics,
// the state with the site's additions, and a discovery message with each control the device should
// have.
TEST_F(BridgeBrokerTest, StateAndOneDiscoveryMessageAreRetainedAndDescribeTheDevice) {
    {
        // Waits in its own scope until the state is out. The probe after it then subscribes late,
        // and what it receives must come from what the broker kept.
        MqttProbe early(broker_.Port(), "#");
        // The state comes last of what a state read publishes (the bridge goes by topic order).
        ASSERT_TRUE(early.WaitFor("lumarix/rack/state", [](const std::string& p) {
            return p.find("Rack A") != std::string::npos;
        }));
    }
    MqttProbe probe(broker_.Port(), "#");  // a late subscriber gets all of it, retained
    // That is 12 topics for one device: availability, state, eight outputs, all outputs and
    // discovery. The bridge is the only publisher so far.
    ASSERT_TRUE(probe.WaitForTopics(kRetainedPerDevice));
    for (const auto& m : probe.Messages()) {
        // The broker sets this flag on messages it sends because of a new subscription; a message
        // passed on live comes without it.
        EXPECT_TRUE(m.retained) << m.topic;
    }
    const auto last = probe.Last();
    for (int output = 1; output <= 8; ++output) {
        // The fake device starts with every output on input 1, which is also why output/all below
        // has a value.
        EXPECT_EQ(last.at("lumarix/rack/output/" + std::to_string(output)), "1");
    }
    EXPECT_EQ(last.at("lumarix/rack/output/all"), "1");
    // The device's own state, with what the site knows of it.
    const QJsonObject state = Json(last.at("lumarix/rack/state"));
    // Each key of the device's state is passed on unchanged, even the name with its padding. Only
    // the discovery message below shows the name trimmed.
    for (const auto& key : device_.State().keys()) {
        EXPECT_EQ(state[key], device_.State()[key]) << key.toStdString();
    }
    // No label was set, so input 3, at index 2, goes by its default.
    EXPECT_EQ(state[u"labels"][u"inputs"][2], QStringLiteral("Input 3"));
    EXPECT_EQ(state[u"locks"].toArray().size(), 8);
    EXPECT_TRUE(state.contains(u"active_scene"));

    const QJsonObject discovery = Json(last.at(kRackDiscovery));
    const auto problems = DiscoveryProblems(discovery);
    // front() is evaluated only when the check fails, that is, when the list has an entry.
    EXPECT_TRUE(problems.empty()) << problems.front();
    // Available only while the device and the service both are.
    EXPECT_EQ(discovery[u"availability_mode"], QStringLiteral("all"));
    EXPECT_EQ(discovery[u"availability"][0][u"topic"], QStringLiteral("lumarix/rack/availability"));
    EXPECT_EQ(discovery[u"availability"][1][u"topic"], QString::fromLatin1(kService));
    EXPECT_EQ(discovery[u"device"][u"name"], QStringLiteral("Rack A"));
    EXPECT_EQ(discovery[u"device"][u"identifiers"][0], QStringLiteral("lumarix_rack"));
    EXPECT_EQ(discovery[u"origin"][u"name"], QStringLiteral("lumarixd"));

    // Nine components belong to the device as a whole and five to each number from 1 to 8, so 9 +
    // 40 = 49 are expected. The maps must be equal, so an extra component fails the test as much
    // as an absent one.
    std::map<std::string, std::string> expected{
        {"output_all", "select"},   {"restart", "button"},
        {"power_on", "button"},     {"name", "sensor"},
        {"ip", "sensor"},           {"mac", "sensor"},
        {"latency", "sensor"},      {"connectivity", "binary_sensor"},
        {"route_changed", "event"},
    };
    for (int n = 1; n <= 8; ++n) {
        const std::string i = std::to_string(n);
        expected["output_" + i] = "select";
        expected["output_" + i + "_lock"] = "lock";
        expected["input_" + i + "_label"] = "text";
        expected["output_" + i + "_label"] = "text";
        expected["input_" + i + "_edid"] = "select";
    }
    EXPECT_EQ(Platforms(discovery), expected);  // no Power off: not in the default list
    const QJsonObject components = discovery[u"components"].toObject();
    for (auto it = components.begin(); it != components.end(); ++it) {
        const QJsonObject c = it.value().toObject();
        // The topic prefix is part of every unique id: two sites on one broker stay apart.
        EXPECT_EQ(c[u"unique_id"].toString().toStdString(),
                  "lumarix_rack_" + it.key().toStdString());
        // The hub takes the entity id from default_entity_id (DOMAIN.ID); it no longer reads
        // object_id.
        EXPECT_EQ(c[u"default_entity_id"].toString(),
                  c[u"platform"].toString() + QLatin1Char('.') + c[u"unique_id"].toString());
        EXPECT_FALSE(c.contains(u"object_id"));
    }
    // One selector stands for the eight. It reads its value out of the device's state JSON, not
    // from the topic of the single output, and writes to the output's own set topic.
    const QJsonObject select = components[u"output_3"].toObject();
    EXPECT_EQ(select[u"command_topic"], QStringLiteral("lumarix/rack/output/3/set"));
    EXPECT_EQ(select[u"state_topic"], QStringLiteral("lumarix/rack/state"));
    EXPECT_EQ(select[u"options"].toArray().first(), QStringLiteral("Input 1"));

    // Published once, after the state read, under the device's own name.
    std::size_t described = 0;
    for (const auto& m : fromTheStart_.Messages()) {
        described += m.topic == kRackDiscovery ? 1 : 0;
    }
    EXPECT_EQ(described, 1u);
}

// Labels are the selectors' options and their names; a set topic takes a label as well as a
// number, and a label of its own topic changes one label.
TEST_F(BridgeBrokerTest, LabelsAreTheSelectorsOptionsAndAreAcceptedInSet) {
    MqttProbe probe(broker_.Port(), "#");
    ASSERT_TRUE(probe.WaitFor("lumarix/rack/availability", "online"));
    const Actor alice{"alice", "http", "127.0.0.1", false};
    // Input 1, 2 and 8 get a label and the rest an empty string. An empty label falls back to the
    // default, so the options read Apple TV, Camera, Input 3 to Input 7 and PC.
    ASSERT_TRUE(
        hub_->SetLabels(alice, "rack",
                        std::array<std::string, 8>{"Apple TV", "Camera", "", "", "", "", "", "PC"},
                        std::nullopt)
            .ok());
    // The discovery message must be published again by itself, as it holds the options.
    ASSERT_TRUE(probe.WaitFor(kRackDiscovery, [](const std::string& p) {
        return Json(p)[u"components"][u"output_1"][u"options"][0] == QStringLiteral("Apple TV");
    }));
    const QJsonObject select =
        Json(probe.Last().at(kRackDiscovery))[u"components"][u"output_1"].toObject();
    EXPECT_EQ(select[u"options"].toArray(),
              QJsonArray::fromStringList({u"Apple TV"_s, u"Camera"_s, u"Input 3"_s, u"Input 4"_s,
                                          u"Input 5"_s, u"Input 6"_s, u"Input 7"_s, u"PC"_s}));
    // Two routes by label, one of them unknown, then two labels, one of them for an input that
    // does not exist. All four get a result, in the order they were sent.
    probe.Publish("lumarix/rack/output/2/set", "PC");
    probe.Publish("lumarix/rack/output/3/set", "Nothing of that name");
    probe.Publish("lumarix/rack/label/output/2/set", "Projector");
    probe.Publish("lumarix/rack/label/input/9/set", "Nine");
    ASSERT_TRUE(probe.WaitForMessages("lumarix/rack/result", 4));
    const auto results = Results(probe);
    EXPECT_EQ(results[0], R"({"command":"output/2/set","ok":true,"payload":"PC"})");
    EXPECT_NE(results[1].find("an input's label"), std::string::npos) << results[1];
    EXPECT_EQ(results[2], R"({"command":"label/output/2/set","ok":true,"payload":"Projector"})");
    EXPECT_NE(results[3].find("no input '9'"), std::string::npos) << results[3];
    // Only the valid route reaches the device: labels are kept by the site. "PC" is the label at
    // index 7 and so input 8.
    ASSERT_EQ(device_.received.size(), 1u);
    EXPECT_EQ(device_.received[0].input, 8);
    EXPECT_TRUE(probe.WaitFor("lumarix/rack/state", [](const std::string& p) {
        return Json(p)[u"labels"][u"outputs"][1] == QStringLiteral("Projector");
    }));
    // The accepted label was for output 2 and the refused one for input 9, so the label of input 1
    // must be as it was.
    EXPECT_EQ(hub_->Model().Label("rack", PortKind::Input, 1), "Apple TV");
}

// Output 4 is locked over MQTT, another client is refused, and the output is unlocked again. None
// of it may reach the device, because locks are kept by the hub.
TEST_F(BridgeBrokerTest, LockEntitiesLockAndUnlockForTheClientMqtt) {
    MqttProbe probe(broker_.Port(), "lumarix/rack/#");
    ASSERT_TRUE(probe.WaitFor("lumarix/rack/availability", "online"));
    probe.Publish("lumarix/rack/output/4/lock/set", "LOCK");
    ASSERT_TRUE(probe.WaitFor("lumarix/rack/state", [](const std::string& p) {
        // locks is zero-based, so index 3 is output 4. The owner is the client name "mqtt",
        // whichever MQTT client sent the message.
        return Json(p)[u"locks"][3][u"owner"] == QStringLiteral("mqtt");
    }));
    // Nobody else routes it now.
    HubError refused = HubError::None;
    // The outcome comes through a callback that writes to a local variable, so `refused` is
    // checked at the end, after the event loop has had time to run.
    hub_->Route({"alice", "http", "127.0.0.1", false}, "rack", 2, 4, false,
                [&refused](const HubResult& result) { refused = result.error; });
    // The payload is taken in lower case too. "open" is neither of the two words, and its result
    // must name those that are accepted.
    probe.Publish("lumarix/rack/output/4/lock/set", "unlock");
    probe.Publish("lumarix/rack/output/4/lock/set", "open");
    // One result each for the lock, the unlock and the refused word, which is therefore at index
    // 2.
    ASSERT_TRUE(probe.WaitForMessages("lumarix/rack/result", 3));
    EXPECT_NE(Results(probe)[2].find("LOCK or UNLOCK"), std::string::npos);
    EXPECT_TRUE(probe.WaitFor("lumarix/rack/state",
                              [](const std::string& p) { return Json(p)[u"locks"][3].isNull(); }));
    EXPECT_EQ(refused, HubError::Locked);
    EXPECT_TRUE(device_.received.empty());
}

// Five messages go out at once, without waiting for an answer, and two of them are wrong. The
// valid ones must reach the device in the order sent, and the results must keep that order as
// well.
TEST_F(BridgeBrokerTest, CommandsRunInArrivalOrderAndBadOnesSendNothing) {
    MqttProbe probe(broker_.Port(), "lumarix/rack/#");
    ASSERT_TRUE(probe.WaitFor("lumarix/rack/availability", "online"));
    probe.Publish("lumarix/rack/output/1/set", "2");
    probe.Publish("lumarix/rack/output/9/set", "1");
    probe.Publish("lumarix/rack/output/2/set", "Input 3");
    probe.Publish("lumarix/rack/command", "reboot");
    // Output 1 is set a second time. If commands could overtake each other or were merged, the
    // device would not see 2 and then 4 with output 2 in between.
    probe.Publish("lumarix/rack/output/1/set", "4");
    // Both waits are needed: the first shows that the confirmed route was published, the second
    // that every message was answered.
    ASSERT_TRUE(probe.WaitFor("lumarix/rack/output/2", "3"));
    ASSERT_TRUE(probe.WaitForMessages("lumarix/rack/result", 5));

    // Output 9 and the unknown command never got this far; the three routes did.
    ASSERT_EQ(device_.received.size(), 3u);
    EXPECT_EQ(device_.received[0].output, 1);
    EXPECT_EQ(device_.received[0].input, 2);
    EXPECT_EQ(device_.received[1].output, 2);
    EXPECT_EQ(device_.received[1].input, 3);
    EXPECT_EQ(device_.received[2].input, 4);
    const auto results = Results(probe);
    ASSERT_EQ(results.size(), 5u);
    // Whole payloads can be compared as text, because the keys of a result come in alphabetical
    // order: command, error, ok, payload.
    EXPECT_EQ(results[0], R"({"command":"output/1/set","ok":true,"payload":"2"})");
    EXPECT_EQ(
        results[1],
        R"({"command":"output/9/set","error":"no output '9': outputs are 1 to 8 and all","ok":false,"payload":"1"})");
    EXPECT_EQ(results[2], R"({"command":"output/2/set","ok":true,"payload":"Input 3"})");
    EXPECT_NE(results[3].find(R"("command":"command","error":"unknown command)"),
              std::string::npos);
    EXPECT_EQ(results[4], R"({"command":"output/1/set","ok":true,"payload":"4"})");
}

// The two bridges differ in their command lists: "rack" has none of its own and uses the default,
// "hall" names defaults and power_off. The same payload can so run on one device and be refused on
// the other.
TEST_F(BridgeBrokerTest, RetainedCommandsAndThoseNotListedAreRefused) {
    std::string error;
    auto hall = Make(hallDevice_,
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
    // Four of the commands go to "rack" and three to "hall", which gives the numbers waited for
    // below.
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
        // Results are found by their payload, which occurs once for each device in the table.
        // Their position says nothing, since a refusal can overtake a command that still waits for
        // the device.
        const auto result = std::find_if(all.begin(), all.end(), [&](const std::string& r) {
            return r.find(std::string(R"("payload":")") + c.payload + "\"") != std::string::npos;
        });
        ASSERT_NE(result, all.end()) << c.id << " " << c.payload;
        // A case without a refusal text must have succeeded, and one with a text must have failed.
        EXPECT_EQ(result->find(R"("ok":true)") != std::string::npos, c.refusal == nullptr)
            << c.id << " " << c.payload << ": " << *result;
        if (c.refusal != nullptr) {
            EXPECT_NE(result->find(c.refusal), std::string::npos) << *result;
        }
    }
    using Kind = DeviceCommand::Kind;
    // Of seven commands one ran on each device. In particular the retained power_off did not,
    // although "hall" lists it: a retained command would come again with each new subscription.
    ASSERT_EQ(device_.received.size(), 1u);
    EXPECT_EQ(device_.received[0].kind, Kind::PowerOn);
    ASSERT_EQ(hallDevice_.received.size(), 1u);
    EXPECT_EQ(hallDevice_.received[0].kind, Kind::Defaults);
}

// "hall" accepts nothing but power_off, so a selector or button for anything else would be a
// control whose commands are refused.
TEST_F(BridgeBrokerTest, HubGetsControlsOnlyForTheCommandsABridgeAccepts) {
    std::string error;
    auto hall =
        Make(hallDevice_, {"hall", "udp:127.0.17.2", 2, ParseCommandSet("power_off", error)});
    hall->Start();
    MqttProbe probe(broker_.Port(), "homeassistant/#");
    // One discovery message for "rack" and one for "hall".
    ASSERT_TRUE(probe.WaitForTopics(2));
    const auto platforms =
        Platforms(Json(probe.Last().at("homeassistant/device/lumarix_hall/config")));
    // Locks, labels and the sensors are the site's, not device commands: they stay.
    for (const char* key : {"power_off", "output_1_lock", "input_1_label", "name", "latency"}) {
        EXPECT_EQ(platforms.count(key), 1u) << key;
    }
    for (const char* key : {"output_1", "output_all", "input_1_edid", "restart", "power_on"}) {
        EXPECT_EQ(platforms.count(key), 0u) << key;
    }
}

// The broker is stopped after the command has reached the device and before the device confirms
// it. The result has nowhere to go at that moment and must be kept until the session is connected
// again.
TEST_F(BridgeBrokerTest, ResultOfACommandFinishedWithoutBrokerArrivesAfterwards) {
    {
        MqttProbe probe(broker_.Port(), "lumarix/rack/#");
        ASSERT_TRUE(probe.WaitFor("lumarix/rack/availability", "online"));
        // Long enough for the broker to be stopped while the command is still running.
        device_.commandMs = 1000;
        probe.Publish("lumarix/rack/output/1/set", "4");
        // Waits up to 10 seconds for the command to reach the device. The events that bring it
        // there run during Idle.
        for (int i = 0; i < 1000 && device_.received.empty(); ++i) {
            probe.Idle(10ms);
        }
        ASSERT_EQ(device_.received.size(), 1u);
    }
    broker_.Stop();
    // With 1500 ms against a command of 1000 ms, the confirmation surely falls into the time
    // without a broker.
    RunEventsFor(1500ms);  // the command is confirmed while there is no broker
    broker_.Start();
    MqttProbe probe(broker_.Port(), "lumarix/rack/result");
    // The time limit is raised to 30 seconds because the session has to notice the broker and
    // connect again first.
    EXPECT_TRUE(probe.WaitFor("lumarix/rack/result",
                              R"({"command":"output/1/set","ok":true,"payload":"4"})", 30s));
}

TEST_F(BridgeBrokerTest, OnlyWhatChangedIsPublishedAgain) {
    MqttProbe probe(broker_.Port(), "#");
    ASSERT_TRUE(probe.WaitFor("lumarix/rack/availability", "online"));
    // Everything retained must have arrived before Forget, or a late one would be counted as
    // published again.
    ASSERT_TRUE(probe.WaitForTopics(kRetainedPerDevice));
    probe.Forget();
    // Index 2 is output 3. The change is made on the device itself, so no command and no result
    // are involved.
    device_.routes[2] = 7;
    device_.current->ChangedOnDevice();
    device_.current->ChangedOnDevice();  // the same state once more changes nothing
    ASSERT_TRUE(probe.WaitFor("lumarix/rack/output/3", "7"));
    // Gives a message that should not come the time to arrive, since its absence is what is
    // tested.
    probe.Idle(200ms);
    std::vector<std::string> topics;
    for (const auto& m : probe.Messages()) {
        topics.push_back(m.topic);
    }
    // The outputs no longer agree: "All outputs" shows none. The discovery stays as it was.
    EXPECT_EQ(topics, (std::vector<std::string>{"lumarix/rack/output/3", "lumarix/rack/output/all",
                                                "lumarix/rack/state"}));
    EXPECT_EQ(probe.Last().at("lumarix/rack/output/all"), kMixedInputs);
}

// The discovery message is built again when what it shows changed: the device's name, and a
// scene that routes one of its outputs (with the hub's own removal of a scene that is gone).
TEST_F(BridgeBrokerTest, DiscoveryFollowsTheNameAndTheScenes) {
    MqttProbe probe(broker_.Port(), "homeassistant/#");
    ASSERT_TRUE(probe.WaitForTopics(1));
    // Padded to 16 characters like the first name; the message must show it trimmed.
    device_.name = QStringLiteral("Rack B          ");
    device_.current->ChangedOnDevice();
    ASSERT_TRUE(probe.WaitFor(kRackDiscovery, [](const std::string& p) {
        return Json(p)[u"device"][u"name"] == QStringLiteral("Rack B");
    }));
    const Actor alice{"alice", "http", "127.0.0.1", false};
    // The scene's key in the message is its name in lower case with the space replaced: "Movie
    // night" becomes scene_movie_night.
    ASSERT_TRUE(hub_->SaveScene(alice, "Movie night", {{"rack", 1, 3}}).ok());
    ASSERT_TRUE(probe.WaitFor(kRackDiscovery, [](const std::string& p) {
        return Platforms(Json(p)).count("scene_movie_night") == 1;
    }));
    const QJsonObject scene =
        Json(probe.Last().at(kRackDiscovery))[u"components"][u"scene_movie_night"].toObject();
    // A scene can set routes on several devices, so its control goes to the request topic of the
    // service and not to one of this device. The request carries the scene's real name, not the
    // key made from it.
    EXPECT_EQ(scene[u"command_topic"], QStringLiteral("lumarix/bridge/request/scene/recall"));
    EXPECT_EQ(scene[u"payload_on"], QStringLiteral(R"({"name":"Movie night"})"));
    ASSERT_TRUE(hub_->DeleteScene(alice, "Movie night").ok());
    // A scene that is gone stays in the message as an entry with nothing but its platform. That is
    // how the receiver learns to remove the entity; leaving the entry out would keep it there.
    ASSERT_TRUE(probe.WaitFor(kRackDiscovery, [](const std::string& p) {
        return Json(p)[u"components"][u"scene_movie_night"].toObject() ==
               QJsonObject{{QStringLiteral("platform"), QStringLiteral("scene")}};
    }));
    // The probe listens to discovery topics only, so the new route, which does change the state
    // topics, must leave this count as it is.
    const std::size_t sent = probe.Messages().size();
    device_.routes[0] = 2;  // a state that changes nothing the message shows
    device_.current->ChangedOnDevice();
    probe.Idle(300ms);
    EXPECT_EQ(probe.Messages().size(), sent);
}

// Compares everything a new subscriber gets before and after the broker lost its memory. The
// device does not change in between, so a difference is something the session did not send again
// or sent in an old form.
TEST_F(BridgeBrokerTest, RestartedBrokerGetsEveryRetainedMessageAgain) {
    std::map<std::string, std::string> before;
    {
        MqttProbe probe(broker_.Port(), "#");
        ASSERT_TRUE(probe.WaitFor("lumarix/rack/availability", "online"));
        ASSERT_TRUE(probe.WaitForTopics(kRetainedPerDevice));
        // Topic by topic the last payload, taken while the first broker still runs.
        before = probe.Last();
    }
    broker_.Stop();
    broker_.Start();  // no persistence: it remembers nothing
    MqttProbe probe(broker_.Port(), "#");
    // Up to 40 seconds, as the session must first find out that the broker is back and connect to
    // it.
    ASSERT_TRUE(probe.WaitForTopics(kRetainedPerDevice, 40s));
    probe.Idle(200ms);
    EXPECT_EQ(probe.Last(), before);
}

// What a reload does on the running session: a bridge added to it subscribes at once, one that
// leaves is unsubscribed, and one that leaves while the broker is away says offline at the next
// connection.
TEST_F(BridgeBrokerTest, BridgesAddedToAndLeavingTheConnectedSession) {
    {
        // This scope ends with `hall` destroyed, after it has left the session, and before the
        // broker is stopped for the second half.
        MqttProbe probe(broker_.Port(), "lumarix/+/#");
        ASSERT_TRUE(probe.WaitFor("lumarix/rack/availability", "online"));
        auto hall = Make(hallDevice_, {"hall", "udp:127.0.17.2", 2, std::nullopt});
        hall->Start();
        ASSERT_TRUE(probe.WaitFor("lumarix/hall/availability", "online"));
        probe.Publish("lumarix/hall/output/1/set", "2");
        // The answer proves that the new bridge was subscribed on a session that was already
        // connected.
        EXPECT_TRUE(probe.WaitFor("lumarix/hall/result",
                                  R"({"command":"output/1/set","ok":true,"payload":"2"})"));
        // Gone from the session: nothing for it arrives any more.
        hall->Leave();
        EXPECT_TRUE(probe.WaitFor("lumarix/hall/availability", "offline"));
        int forHall = 0;
        QObject counting;  // ends the connection with this block
        // Counts what the session receives, not what the bridge does. Zero thus means that the
        // broker no longer delivers these topics, and not merely that nobody handles them.
        QObject::connect(mqtt_.get(), &MqttSession::MessageArrived, &counting,
                         [&forHall](const QString& topic) {
                             forHall += topic.startsWith(u"lumarix/hall/") ? 1 : 0;
                         });
        probe.Publish("lumarix/hall/output/1/set", "3");
        // Time for a message to come through if the subscription were still in force.
        probe.Idle(300ms);
        EXPECT_EQ(forHall, 0);
    }
    broker_.Stop();
    RunEventsFor(1500ms);  // the session has seen the broker go
    // The bridge leaves while nothing can be sent and is then destroyed. Its "offline" must have
    // passed to the session by then, because nothing else is left to send it.
    bridge_->Leave();
    bridge_.reset();
    broker_.Start();  // no persistence: only what the session kept comes again
    MqttProbe probe(broker_.Port(), "lumarix/#");
    // The new broker starts empty, so this "offline" can only come from what the session kept.
    EXPECT_TRUE(probe.WaitFor("lumarix/rack/availability", "offline", 40s));
}

// Follows a device through its loss and return, with one command caught on its way by the loss and
// another sent while the device is away.
TEST_F(BridgeBrokerTest, VanishedDeviceGoesOfflineAndBackOnlineAndStopSaysOffline) {
    MqttProbe probe(broker_.Port(), "lumarix/rack/#");
    ASSERT_TRUE(probe.WaitFor("lumarix/rack/availability", "online"));
    // At 10 seconds the confirmation cannot come before the loss, so the loss is what ends the
    // command.
    device_.commandMs = 10000;  // a command still waiting when the device vanishes
    probe.Publish("lumarix/rack/output/1/set", "5");
    // The command must have reached the device before the device vanishes; otherwise it would be
    // refused as the second one is.
    for (int i = 0; i < 1000 && device_.received.empty(); ++i) {
        probe.Idle(10ms);
    }
    device_.current->Vanish();
    ASSERT_TRUE(probe.WaitFor("lumarix/rack/availability", "offline"));
    // A command for a device that is offline is answered with a refusal at once and not kept for
    // its return.
    probe.Publish("lumarix/rack/output/2/set", "5");
    ASSERT_TRUE(probe.WaitForMessages("lumarix/rack/result", 2));
    const auto results = Results(probe);
    ASSERT_EQ(results.size(), 2u);
    // The first command may have had an effect, so its text says that the device was lost while
    // carrying it out. The second was never sent, and its text says just that the device is
    // offline.
    EXPECT_NE(results[0].find(R"(the device went offline while it carried it out: the device )"
                              R"(does not answer")"),
              std::string::npos)
        << results[0];
    EXPECT_NE(results[1].find(R"(the device is offline: the device does not answer")"),
              std::string::npos)
        << results[1];

    // Nothing else is done to bring the device back: the hub must try the link again by itself.
    device_.reachable = true;
    ASSERT_TRUE(probe.WaitFor("lumarix/rack/availability", "online"));
    // The open at the start and the one that found the device again.
    EXPECT_EQ(device_.opens, 2);
    bridge_->Stop();
    // Stop must say so itself: the session stays connected, so the broker does not publish the
    // will.
    EXPECT_TRUE(probe.WaitFor("lumarix/rack/availability", "offline"));
}

// One command is with the device and another waits behind it when the bridge is stopped. Both must
// be answered, with different texts, because only for the second is it certain that nothing
// happened.
TEST_F(BridgeBrokerTest, StopAnswersTheRunningCommandAndThoseWaitingBehindIt) {
    MqttProbe probe(broker_.Port(), "lumarix/rack/#");
    ASSERT_TRUE(probe.WaitFor("lumarix/rack/availability", "online"));
    // The broker has delivered these for good: a stop that drops them leaves no trace of them.
    device_.commandMs = 10000;
    // The first is handed to the device and held there for 10 seconds. The second has to wait, as
    // a bridge runs one command at a time.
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
    // The sender of this one has to look at the state of the output before deciding what to do
    // next.
    EXPECT_NE(
        results[0].find(R"("command":"output/1/set","error":"stopped by the service's end or a )"
                        R"(reload while the device carried it out: whether it took )"
                        R"(effect is unknown")"),
        std::string::npos)
        << results[0];
    // This one can simply be sent again, and the text says so.
    EXPECT_NE(
        results[1].find(R"("command":"output/2/set","error":"stopped by the service's end or a )"
                        R"(reload before it ran: send it again")"),
        std::string::npos)
        << results[1];
    // The waiting command was dropped and did not slip through to the device during the stop.
    EXPECT_EQ(device_.received.size(), 1u);
}

// MQTT is one client of the site: its routes meet the locks of everyone else, and what it
// changes is recorded as the client "mqtt".
TEST_F(BridgeBrokerTest, RoutesRespectTheSitesLocksAndAreRecordedAsMqtt) {
    MqttProbe probe(broker_.Port(), "lumarix/rack/#");
    ASSERT_TRUE(probe.WaitFor("lumarix/rack/availability", "online"));
    // Locked by another client over HTTP, so the lock is not one that MQTT could pass as its
    // owner.
    ASSERT_TRUE(hub_->Lock({"alice", "http", "127.0.0.1", false}, "rack", 1).ok());
    // The first goes straight to the locked output, the second includes it, and the third has
    // nothing to do with it.
    probe.Publish("lumarix/rack/output/1/set", "3");
    probe.Publish("lumarix/rack/output/all/set", "5");
    probe.Publish("lumarix/rack/output/2/set", "4");
    ASSERT_TRUE(probe.WaitForMessages("lumarix/rack/result", 3));
    const auto results = Results(probe);
    ASSERT_EQ(results.size(), 3u);
    // Both refusals name the owner of the lock, so the sender knows whom to ask.
    for (const std::size_t refused : {0, 1}) {
        EXPECT_NE(results[refused].find(R"("ok":false)"), std::string::npos) << results[refused];
        EXPECT_NE(results[refused].find("alice"), std::string::npos) << results[refused];
    }
    EXPECT_EQ(results[2], R"({"command":"output/2/set","ok":true,"payload":"4"})");
    // A route to all outputs is refused as a whole when one of them is locked: not even the seven
    // free ones were sent.
    ASSERT_EQ(device_.received.size(), 1u);
    EXPECT_EQ(device_.received[0].output, 2);

    const std::vector<Change>& history = hub_->Model().State().history;
    // Takes the first route recorded for "mqtt". That it turns out to be output 2 shows that no
    // refused route was recorded ahead of it under that name.
    const auto route = std::find_if(history.begin(), history.end(), [](const Change& c) {
        return c.kind == ChangeKind::Route && c.by == "mqtt";
    });
    ASSERT_NE(route, history.end());
    EXPECT_EQ(route->via, "mqtt");
    EXPECT_EQ(route->device, "rack");
    EXPECT_EQ(route->number, 2);
    // The history keeps the new value as text, hence "4" and not the number.
    EXPECT_EQ(route->after, "4");
    EXPECT_TRUE(route->ok);
}

// A response's transaction; null when it has none (never null itself).
QJsonValue TransactionOf(const QJsonObject& response) {
    // A response must leave the key out when the request gave no transaction. A key that is
    // present with null would look the same to the caller of this function, so it is checked here.
    EXPECT_FALSE(response.contains(u"transaction") && response.value(u"transaction").isNull());
    return response.contains(u"transaction") ? response.value(u"transaction") : QJsonValue();
}

// The service's own topics over the same session: two devices, and the bridge of the site.
class SiteBridgeTest : public BridgeBrokerTest {
protected:
    // The base comes first, since the second bridge needs the hub and the session that it starts.
    void SetUp() override {
        BridgeBrokerTest::SetUp();
        hall_ = Make(hallDevice_, {"hall", "udp:127.0.17.2", 2, std::nullopt});
        hall_->Start();
    }

    void StartSite() {
        // The old one is destroyed before the new one is made, so two never share the session. A
        // second call so acts as a restart of the service on the same state directory.
        site_.reset();
        site_ = std::make_unique<SiteBridge>(
            SiteBridge::Settings{BrokerConfig{}, "bridge-test", hubSettings_.devices, state_.Root(),
                                 QJsonObject{{u"broker"_s, QJsonObject{{u"port"_s, 1883}}}}},
            *mqtt_, *hub_, [this] {
                // Asked for when needed and not copied once, so it gives the bridges that exist at
                // that time. An empty pointer, as after a bridge has left, is skipped.
                std::vector<DeviceBridge*> bridges;
                for (DeviceBridge* bridge : {bridge_.get(), hall_.get()}) {
                    if (bridge != nullptr) {
                        bridges.push_back(bridge);
                    }
                }
                return bridges;
            });
        site_->Start();
    }

    // Publishes a request and waits for the next response to it.
    QJsonObject Ask(MqttProbe& probe, const std::string& verb, const std::string& payload,
                    bool retained = false) {
        const std::string response = "lumarix/bridge/response/" + verb;
        // Responses of earlier requests with the same verb are still in the probe. Counting them
        // first makes the wait end with a new response and not with an old one.
        std::size_t before = 0;
        for (const auto& m : probe.Messages()) {
            before += m.topic == response ? 1 : 0;
        }
        probe.Publish("lumarix/bridge/request/" + verb, payload, retained);
        if (!probe.WaitForMessages(response, before + 1)) {
            // An empty object has no status, so the caller's check of "ok" or "error" fails and
            // shows the request.
            return {};
        }
        return Json(probe.Last().at(response));
    }

    // Members of the derived class go before those of the base: first the site's bridge, then this
    // one, and after both the session and the hub they use.
    std::unique_ptr<DeviceBridge> hall_;
    std::unique_ptr<SiteBridge> site_;
};

// Sends each verb with and without a transaction. The cases build on one another: a label must be
// set before it is used for a route, an output locked before it is unlocked, and a scene saved
// before it is recalled and removed. Reordering the table changes the results.
TEST_F(SiteBridgeTest, EveryRequestIsAnsweredWithItsTransaction) {
    StartSite();
    MqttProbe probe(broker_.Port(), "lumarix/#");
    ASSERT_TRUE(probe.WaitFor("lumarix/rack/availability", "online"));
    ASSERT_TRUE(probe.WaitFor("lumarix/hall/availability", "online"));
    const struct {
        const char* verb;
        const char* payload;
        QJsonValue transaction;  // undefined: none given, and none in the response
        const char* data;        // a key of "data" and the text of its value (empty: any)
        const char* value;
    } cases[] = {
        {"route", R"({"device":"rack","input":3,"output":2,"transaction":"t1"})", u"t1"_s, "output",
         "2"},
        {"route", R"({"device":"rack","input":"Input 4","output":"all"})", {}, "output", "all"},
        {"label/set",
         R"({"device":"rack","inputs":["Apple TV","","","","","","",""],"transaction":7})", 7,
         "device", "rack"},
        {"route", R"({"device":"rack","input":"Apple TV","output":"Output 1"})", {}, "input", "1"},
        {"lock", R"({"device":"hall","output":5,"transaction":"l"})", u"l"_s, "output", "5"},
        {"unlock", R"({"device":"hall","output":"Output 5"})", {}, "output", "5"},
        {"scene/save",
         R"({"name":"Show","routes":[{"device":"rack","output":1,"input":2},)"
         R"({"device":"hall","output":3,"input":4}],"transaction":"s"})",
         u"s"_s, "name", "Show"},
        {"scene/recall", R"({"name":"Show","transaction":"r"})", u"r"_s, "text", "2 routes set"},
        {"scene/remove", R"({"name":"Show"})", {}, "name", "Show"},
        {"undo", R"({"count":1,"transaction":"u"})", u"u"_s, "", ""},
        {"refresh", R"({"device":"hall","transaction":"f"})", u"f"_s, "id", "hall"},
        {"health", R"({"transaction":"h"})", u"h"_s, "devices", "2"},
        {"health", "", {}, "online", "2"},
        // And each verb the other way round, with or without a transaction.
        {"lock", R"({"device":"hall","output":6})", {}, "output", "6"},
        {"unlock", R"({"device":"hall","output":6,"transaction":"u6"})", u"u6"_s, "output", "6"},
        {"label/set",
         R"({"device":"hall","outputs":["a","b","c","d","e","f","g","h"]})",
         {},
         "device",
         "hall"},
        {"scene/save",
         R"({"name":"Two","routes":[{"device":"rack","output":8,"input":7}]})",
         {},
         "name",
         "Two"},
        {"scene/recall", R"({"name":"Two"})", {}, "text", "1 route set"},
        {"undo", R"({"count":1})", {}, "", ""},
        {"scene/remove", R"({"name":"Two","transaction":"x"})", u"x"_s, "name", "Two"},
        {"refresh", R"({"device":"rack"})", {}, "id", "rack"},
    };
    // One request at a time, so each response belongs to the request just sent even when it has no
    // transaction.
    for (const auto& c : cases) {
        const QJsonObject response = Ask(probe, c.verb, c.payload);
        EXPECT_EQ(response[u"status"], u"ok"_s)
            << c.verb << " " << c.payload << ": " << CompactJson(response);
        EXPECT_EQ(TransactionOf(response), c.transaction) << c.verb;
        // A case with an empty key checks the status and the transaction alone.
        if (*c.data != '\0') {
            const QJsonValue value = response[u"data"][QLatin1String(c.data)];
            // Values can be strings or numbers. Numbers are turned into text, so that the table
            // can hold both kinds: the output number 2 is compared as "2".
            EXPECT_EQ(value.isString() ? value.toString().toStdString()
                                       : std::to_string(value.toInteger()),
                      c.value)
                << c.verb << ": " << CompactJson(response);
        }
    }
    // What reached the devices: the routes, the recall's two and the undo's one.
    ASSERT_GE(device_.received.size(), 4u);
    EXPECT_EQ(device_.received[0].output, 2);
    EXPECT_EQ(device_.received[0].input, 3);
    // The request for "all" reaches the device as one command of its own kind and not as eight
    // routes.
    EXPECT_EQ(device_.received[1].kind, DeviceCommand::Kind::RouteAll);
    // "Apple TV" is the label that the case before it had given to input 1.
    EXPECT_EQ(device_.received[2].input, 1);
    // Output 3 of "hall", set to input 4 when the scene "Show" was recalled.
    EXPECT_EQ(hallDevice_.routes[2], 4);
    // The refresh is the only request that makes the device read its state, and "hall" was
    // refreshed once.
    EXPECT_EQ(std::count_if(
                  hallDevice_.received.begin(), hallDevice_.received.end(),
                  [](const DeviceCommand& c) { return c.kind == DeviceCommand::Kind::ReadState; }),
              1);
    const auto& history = hub_->Model().State().history;
    // Every change must be recorded as made through MQTT, or by the device itself; one under
    // another name would mean that a verb bypasses the client "mqtt".
    EXPECT_TRUE(std::all_of(history.begin(), history.end(),
                            [](const Change& c) { return c.via == "mqtt" || c.via == "device"; }));
}

// Each request is wrong in one way: its form, a value out of range, an unknown name, a right that
// MQTT clients do not have, or the retain flag. The transaction must come back even with an error,
// as long as it is a value that can serve as one.
TEST_F(SiteBridgeTest, BadRequestsAreAnsweredWithAnErrorAndSendNothing) {
    StartSite();
    MqttProbe probe(broker_.Port(), "lumarix/#");
    ASSERT_TRUE(probe.WaitFor("lumarix/rack/availability", "online"));
    const struct {
        const char* verb;
        const char* payload;
        bool retained;
        QJsonValue transaction;
        const char* error;  // part of it
    } cases[] = {
        {"route", "not json", false, {}, "no JSON object"},
        {"route", R"({"device":"rack","input":9,"output":1,"transaction":"b1"})", false, u"b1"_s,
         "\"input\""},
        {"route", R"({"device":"nowhere","input":1,"output":1,"transaction":2})", false, 2,
         "no device nowhere"},
        {"route", R"({"device":"rack","input":1,"output":1,"force":true})", false, {}, "admin"},
        {"route", R"({"input":1,"output":1})", false, {}, "\"device\""},
        {"route",
         R"({"device":"rack","input":1,"output":1,"transaction":{}})",
         false,
         {},
         "\"transaction\""},
        {"route", R"({"device":"rack","input":1,"output":1,"transaction":"x"})", true, u"x"_s,
         "retain"},
        {"lock", R"({"device":"rack","output":"Nope"})", false, {}, "no port \"Nope\""},
        {"scene/recall", R"({"name":"Missing","transaction":"m"})", false, u"m"_s, "Missing"},
        {"scene/save",
         R"({"name":"X","routes":[{"device":"rack","output":1}]})",
         false,
         {},
         "\"routes\""},
        {"undo", R"({"site":true})", false, {}, "admin"},
        {"label/set", R"({"device":"rack","inputs":["too few"]})", false, {}, "8 strings"},
        {"dance", R"({"transaction":"d"})", false, {}, "unknown request"},
    };
    // The case with an object as its transaction expects none in the response: a value of that
    // type is itself the error.
    for (const auto& c : cases) {
        const QJsonObject response = Ask(probe, c.verb, c.payload, c.retained);
        EXPECT_EQ(response[u"status"], u"error"_s) << c.payload;
        // An error response has no data, so clients can tell the two kinds apart by either key.
        EXPECT_FALSE(response.contains(u"data"));
        EXPECT_EQ(TransactionOf(response), c.transaction) << c.payload;
        EXPECT_NE(response[u"error"].toString().toStdString().find(c.error), std::string::npos)
            << c.payload << ": " << CompactJson(response);
    }
    // Leaves time for a command that was sent in spite of the error to show up at the device.
    probe.Idle(200ms);
    EXPECT_TRUE(device_.received.empty());
    // The scene with an incomplete route must not have been saved in part, and no lock may be left
    // on output 1.
    EXPECT_TRUE(hub_->Model().State().scenes.empty());
    EXPECT_FALSE(hub_->Model().State().devices.at("rack").locks[0].has_value());
}

TEST_F(SiteBridgeTest, BridgeTopicsDescribeTheServiceAndWhatOthersChanged) {
    StartSite();
    MqttProbe probe(broker_.Port(), "lumarix/#");
    ASSERT_TRUE(probe.WaitFor("lumarix/bridge/state", "online"));
    // The list is published again as devices come online, so the wait goes on until both are, and
    // not just until the topic appears.
    ASSERT_TRUE(probe.WaitFor("lumarix/bridge/devices", [](const std::string& p) {
        const QJsonArray devices = QJsonDocument::fromJson(QByteArray::fromStdString(p)).array();
        return devices.size() == 2 && devices[0][u"online"].toBool() &&
               devices[1][u"online"].toBool();
    }));
    const QJsonObject info = Json(probe.Last().at("lumarix/bridge/info"));
    EXPECT_EQ(info[u"devices"], 2);
    EXPECT_FALSE(info[u"version"].toString().isEmpty());
    // This is the fixed number handed over in StartSite, which shows that the configuration is
    // passed through as given.
    EXPECT_EQ(info[u"config"][u"broker"][u"port"], 1883);
    const QJsonArray devices =
        QJsonDocument::fromJson(
            QByteArray::fromStdString(probe.Last().at("lumarix/bridge/devices")))
            .array();
    // The list follows the order of the configuration: "rack" at index 0 and "hall" at index 1.
    EXPECT_EQ(devices[1][u"id"], u"hall"_s);
    EXPECT_EQ(devices[1][u"link"], u"udp:127.0.17.2"_s);
    EXPECT_TRUE(devices[1][u"tags"].isObject());

    // A change on the device's front panel, and the guard setting back a locked output.
    probe.Forget();
    // Index 5 is output 6. The change did not come through the hub, so both "by" and "via" must
    // say "device".
    device_.routes[5] = 4;
    device_.current->ChangedOnDevice();
    ASSERT_TRUE(probe.WaitForMessages("lumarix/rack/event", 1));
    EXPECT_EQ(Json(probe.Last().at("lumarix/rack/event")),
              (QJsonObject{{u"event_type"_s, u"route_changed"_s},
                           {u"output"_s, 6},
                           {u"input"_s, 4},
                           {u"by"_s, u"device"_s},
                           {u"via"_s, u"device"_s}}));
    // Output 7 is on input 1 when it is locked. The device then moves it to input 2 by itself, the
    // hub sets it back, and the event names input 1, the one that was restored.
    ASSERT_TRUE(hub_->Lock({"alice", "http", "127.0.0.1", false}, "rack", 7).ok());
    device_.routes[6] = 2;
    device_.current->ChangedOnDevice();
    ASSERT_TRUE(probe.WaitFor("lumarix/bridge/event", [](const std::string& p) {
        return Json(p)[u"type"] == u"lock_restored"_s;
    }));
    EXPECT_EQ(Json(probe.Last().at("lumarix/bridge/event")),
              (QJsonObject{{u"type"_s, u"lock_restored"_s},
                           {u"device"_s, u"rack"_s},
                           {u"output"_s, 7},
                           {u"input"_s, 1}}));
    // This bridge's own routes are no news to its clients.
    const std::size_t events = probe.Messages().size();
    // The client that asked gets a response already. An event for the same route would tell it the
    // news twice, so neither the device's event topic nor any other payload may mention it.
    Ask(probe, "route", R"({"device":"rack","input":5,"output":1})");
    probe.Idle(200ms);
    for (std::size_t i = events; i < probe.Messages().size(); ++i) {
        EXPECT_NE(probe.Messages()[i].topic, "lumarix/rack/event") << probe.Messages()[i].payload;
        EXPECT_EQ(probe.Messages()[i].payload.find("route_changed"), std::string::npos)
            << probe.Messages()[i].payload;
    }
    // A device that goes is told at once, and the list follows.
    hallDevice_.current->Vanish();
    // The whole object is compared, so the event must carry the type and the device and nothing
    // else.
    EXPECT_TRUE(probe.WaitFor("lumarix/bridge/event", [](const std::string& p) {
        return Json(p) == QJsonObject{{u"type"_s, u"device_offline"_s}, {u"device"_s, u"hall"_s}};
    }));
    EXPECT_TRUE(probe.WaitFor("lumarix/bridge/devices", [](const std::string& p) {
        return !QJsonDocument::fromJson(QByteArray::fromStdString(p))
                    .array()[1][u"online"]
                    .toBool();
    }));
    EXPECT_TRUE(probe.WaitFor("lumarix/rack/latency", [](const std::string& p) {
        // all_of is true for an empty payload as well, so that is ruled out first. The value must
        // be a bare whole number without a unit.
        return !p.empty() && std::all_of(p.begin(), p.end(), ::isdigit);
    }));
}

// A hub that was restarted may have lost what it knew of the devices and says "online" when it is
// ready. Each bridge must then send its discovery message once more, without any change on the
// device.
TEST_F(SiteBridgeTest, DiscoveryIsSentAgainWhenTheHubSaysOnline) {
    StartSite();
    MqttProbe probe(broker_.Port(), "homeassistant/device/#");
    ASSERT_TRUE(probe.WaitForTopics(2));
    // Lets the messages of the start come to an end, so that none of them is taken for an answer
    // to the status below.
    probe.Idle(200ms);
    probe.Forget();
    // Only "online" may set off the sending; at "offline" there is nobody to read the messages.
    probe.Publish("homeassistant/status", "offline");
    probe.Idle(300ms);
    EXPECT_TRUE(probe.Messages().empty());
    probe.Publish("homeassistant/status", "online");
    ASSERT_TRUE(probe.WaitForMessages("homeassistant/device/lumarix_rack/config", 1));
    ASSERT_TRUE(probe.WaitForMessages("homeassistant/device/lumarix_hall/config", 1));
    probe.Idle(200ms);
    // The waits above are content with one message or more. This makes sure that it was exactly
    // one for each device.
    EXPECT_EQ(probe.Messages().size(), 2u);
}

// Goes through two starts. The first clears topics of older forms, for the configured devices
// only, and records what it published. The second finds in that record a device that is no longer
// configured and clears everything it had retained.
TEST_F(SiteBridgeTest, EarlierMessagesAndRemovedDevicesAreClearedAtTheNextStart) {
    const std::vector<std::string> earlier = EarlierDiscoveryTopics("homeassistant", "rack");
    const std::vector<std::string> old =
        DeviceTopics::Of("lumarix", "homeassistant", "old").Retained();
    {
        // This probe is there to publish. It subscribes to a topic that nobody uses, so its own
        // messages do not come back to it.
        MqttProbe publisher(broker_.Port(), "none");
        for (const auto& topic : earlier) {
            publisher.Publish(topic, R"({"name":"x"})", true);
        }
        publisher.Publish("lumarix/bridge/bridge-test/availability", "online", true);
        for (const auto& topic : old) {
            publisher.Publish(topic, "1", true);
        }
        // Gives the messages time to leave before the probe and its connection end with the scope.
        publisher.Idle(200ms);
    }
    // The first start of this version: what earlier versions published for configured devices
    // goes. "old" is no device it knows of yet: it stays.
    StartSite();
    {
        MqttProbe probe(broker_.Port(), "lumarix/rack/availability");
        ASSERT_TRUE(probe.WaitFor("lumarix/rack/availability", "online"));
    }
    // A retained message is removed by publishing an empty one in its place. A new subscriber no
    // longer gets such a topic, so absence here means that it was cleared.
    MqttProbe after(broker_.Port(), "#");
    ASSERT_TRUE(after.WaitForTopics(old.size()));
    after.Idle(500ms);
    auto last = after.Last();
    for (const auto& topic : earlier) {
        EXPECT_EQ(last.count(topic), 0u) << topic;
    }
    EXPECT_EQ(last.count("lumarix/bridge/bridge-test/availability"), 0u);
    // Without a record of having published it, the service cannot know that this device was ever
    // its own, and another site may be using the same broker.
    EXPECT_EQ(last.count("lumarix/old/state"), 1u);
    std::string error;
    auto recorded = ReadPublishedDevices(state_.Root(), error);
    ASSERT_TRUE(recorded);
    // "rack" and "hall", recorded by the first start.
    EXPECT_EQ(recorded->size(), 2u);

    // A device that was published and is no longer configured is cleared at the next start.
    recorded->push_back({"old", "lumarix", "homeassistant"});
    // Puts the device into the record as if an earlier run had served it, with the prefixes its
    // topics were published under.
    ASSERT_TRUE(WritePublishedDevices(state_.Root(), *recorded, error)) << error;
    StartSite();
    MqttProbe later(broker_.Port(), "#");
    // 12 topics for each of the two configured devices.
    ASSERT_TRUE(later.WaitForTopics(2 * kRetainedPerDevice));
    later.Idle(500ms);
    last = later.Last();
    for (const auto& topic : old) {
        EXPECT_EQ(last.count(topic), 0u) << topic;
    }
    // The cleaning must not touch a device that is still configured.
    EXPECT_EQ(last.count(kRackDiscovery), 1u);
    // "old" has left the record as well, so a later start does not clear the same topics again.
    EXPECT_EQ(ReadPublishedDevices(state_.Root(), error)->size(), 2u);
}
}  // namespace

int main(int argc, char** argv) {
    // Made before any test runs: the timers, event loops and connections used by the fixtures need
    // an application object for as long as they work.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
