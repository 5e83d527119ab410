// lumarixd updating the firmware of its own serial devices: two switcher-sims on pseudo-terminals
// of the port map, started in control mode, restarted into their loaders once the campaign
// holds their ports. Each must receive exactly the file, come back under the service's control
// and answer routes again; meanwhile routes are refused, and a bad request touches no device.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QTest>
#include <filesystem>
#include <map>
#include <memory>

#include "daemon/users/Users.h"
#include "tests/daemon/BrokerProcess.h"
#include "tests/daemon/MqttProbe.h"
#include "tests/daemon/http/ApiClient.h"
#include "tests/support/FreePort.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TempDir.h"

namespace {

using namespace Qt::StringLiterals;
using Headers = std::vector<std::pair<std::string, std::string>>;

// The length of the generated file, compared later with the lines reported for each device.
constexpr int kFirmwareLines = 400;

// Gives each test its own broker, two simulated devices, users and daemon, all within one
// temporary folder. SetUp goes in order of need: the simulators are ready before the daemon opens
// COM1 and COM2, and the tokens are stored before it starts on that state folder.
class FirmwareServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before the processes below are started, so that run and state files go to the test's
        // folder and not to the user's.
        setenv("XDG_RUNTIME_DIR", home_.Root().c_str(), 1);
        setenv("XDG_STATE_HOME", home_.Path("xdg-state").c_str(), 1);  // the client id's suffix
        std::filesystem::create_directories(folder_);
        for (const unsigned com : {1U, 2U}) {
            // Each simulator writes what it receives to its own file, which the tests compare with
            // the firmware or expect to be absent.
            sims_[com] = std::make_unique<SimProcess>(
                std::vector<std::string>{"--com", std::to_string(com), "--stdin", "--model", "3",
                                         "--restart-after-update", "--received", Received(com)},
                home_.Root());
            ASSERT_TRUE(sims_[com]->WaitFor("ready")) << sims_[com]->Output();
        }
        std::string error;
        auto users = UserStore::Load(folder_, error);
        ASSERT_TRUE(users) << error;
        for (const auto& [name, role] :
             {std::pair{"installer", Role::Installer}, std::pair{"operator", Role::Operator},
              std::pair{"viewer", Role::Viewer}}) {
            std::string token;
            // AddToken returns an error text, empty on success, and hands the new token out
            // through its last argument.
            ASSERT_EQ(users->AddToken(folder_, name, role, token), "");
            // Stored as a complete header list, so a request takes on a role just by picking a
            // name.
            tokens_[name] = {{"Authorization", "Bearer " + token}};
        }
        // "far" is on UDP: nothing listens there, and the loader could not reach it anyway.
        const std::string config = home_.Write(
            "d.conf", "[broker]\nhost = 127.0.0.1\nport = " + std::to_string(broker_.Port()) +
                          "\nclient_id = fw-" + std::to_string(httpPort_) +
                          "\n\n[http]\nlisten = 127.0.0.1:" + std::to_string(httpPort_) +
                          "\n\n[site]\nstate_folder = " + folder_ +
                          "\n\n[device.a]\nlink = COM1\n\n[device.b]\nlink = COM2\n\n"
                          "[device.far]\nlink = udp:127.0.0.1:" +
                          std::to_string(FreeLoopbackPort(SOCK_DGRAM)) + "\n");
        daemon_ = std::make_unique<SimProcess>(
            std::vector<std::string>{"--foreground", "--config", config}, home_.Root(),
            std::vector<std::string>{}, LUMARIXD_PATH);
        ASSERT_TRUE(daemon_->WaitFor("http: listening")) << daemon_->Output();
        // Listening for HTTP says nothing about the links, so the test also waits until both
        // serial devices are online. far is left out, as it cannot come online.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return daemon_->Said("a: online") && daemon_->Said("b: online"); }, 10000))
            << daemon_->Output();
        firmware_ = home_.Path("fw.hex");
        ASSERT_EQ(Slgtool({u"make"_s, u"--lines"_s, QString::number(kFirmwareLines),
                           QString::fromStdString(firmware_)}),
                  0);
    }

    // A clean end, with every port given back (a sanitizer's finding is an exit status too).
    void TearDown() override {
        // Null when SetUp failed before starting the daemon, or when a test has already stopped it
        // and reset the pointer.
        if (daemon_) {
            EXPECT_EQ(daemon_->Terminate(), 0) << daemon_->Output();
        }
    }

    static int Slgtool(const QStringList& args) {
        return QProcess::execute(QStringLiteral(SLGTOOL_PATH), args);
    }
    std::string Received(unsigned com) const {
        return home_.Path("received" + std::to_string(com) + ".hex");
    }
    std::string FileText(const std::string& path) const {
        QFile file(QString::fromStdString(path));
        // EXPECT and not ASSERT, because ASSERT returns without a value and so works only in void
        // functions. A file that cannot be opened fails the test and yields an empty text.
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path;
        return file.readAll().toStdString();
    }
    HttpAnswer Post(const std::string& path, const std::string& body,
                    const std::string& as = "installer") {
        return client_.Send("POST", path, body, tokens_.at(as));
    }
    // Sent as the operator, a role that may switch routes but gets 403 for firmware. The test can
    // thus tell a busy device (409) from a missing right.
    HttpAnswer RouteOn(const std::string& device) {
        return Post("/api/devices/" + device + "/route", R"({"input": 2, "output": 1})",
                    "operator");
    }

    // The order of the members matters. folder_ is built from home_ and client_ from httpPort_,
    // and destruction runs backwards: the daemon goes before the simulators and the broker it
    // talks to, and the folder they use goes last.
    TempDir home_;
    BrokerProcess broker_;
    const std::string folder_ = home_.Path("state");
    const std::uint16_t httpPort_ = FreeLoopbackPort(SOCK_STREAM);
    std::map<unsigned, std::unique_ptr<SimProcess>> sims_;
    std::map<std::string, Headers> tokens_;
    std::unique_ptr<SimProcess> daemon_;
    std::string firmware_;
    ApiClient client_{httpPort_};
};

// A missing key reads as an empty string, so events of other types simply do not match.
bool IsFirmware(const QJsonObject& event, const char* device, const char* state) {
    return event[u"type"].toString() == u"firmware" &&
           event[u"device"].toString() == QLatin1String(device) &&
           event[u"state"].toString() == QLatin1String(state);
}

TEST_F(FirmwareServiceTest, BothDevicesGetTheFileAndComeBackUnderControl) {
    // Opened before the campaign starts, so its first events are recorded; later waits search the
    // whole record.
    EventClient events(httpPort_, "", tokens_.at("viewer"));
    ASSERT_TRUE(events.WaitConnected());
    MqttProbe mqtt(broker_.Port(), "lumarix/#");
    // Subscribed ahead of the campaign as well: firmware progress is not retained, so a later
    // subscriber would find nothing.
    ASSERT_TRUE(mqtt.WaitFor("lumarix/b/availability", "online")) << daemon_->Output();

    // 202 means accepted, not done: the update runs on after the reply, and the id is what the
    // test asks for its state with.
    const auto started = Post("/api/firmware?devices=a,b", FileText(firmware_));
    ASSERT_EQ(started.status, 202) << started.body.toStdString();
    const std::string id = started.Json()[u"id"].toString().toStdString();
    ASSERT_FALSE(id.empty());

    // The ports are the campaign's now: commands are refused, a second campaign too.
    const auto refused = RouteOn("a");
    EXPECT_EQ(refused.status, 409);
    EXPECT_NE(refused.Error().find("firmware is being updated"), std::string::npos)
        << refused.Error();
    EXPECT_EQ(Post("/api/firmware?devices=b", FileText(firmware_)).status, 409);
    const auto running = client_.Send("GET", "/api/firmware/" + id, {}, tokens_.at("viewer"));
    EXPECT_EQ(running.Json()[u"state"].toString(), u"running");
    // The service has to give up its own link before the campaign can use the port, which shows as
    // a going offline.
    EXPECT_TRUE(events.WaitFor([](const QJsonObject& e) {
        return e[u"type"].toString() == u"availability" && e[u"device"].toString() == u"a" &&
               !e[u"online"].toBool();
    }));
    EXPECT_TRUE(events.WaitFor(
        [](const QJsonObject& e) { return IsFirmware(e, "b", "waiting for model"); }));

    // Only now do the simulators enter their loaders. The campaign is already waiting for them, so
    // the start of a loader is not lost on a port that nobody reads.
    for (const auto& [com, sim] : sims_) {
        sim->Command("loader");
    }
    for (const char* device : {"a", "b"}) {
        // A value strictly between 0 and 100 shows that progress is reported along the way and not
        // just at the end. If b gets there while the loop is still busy with a, its events are in
        // the record and match at once.
        EXPECT_TRUE(events.WaitFor(
            [&](const QJsonObject& e) {
                return e[u"type"].toString() == u"firmware" &&
                       e[u"device"].toString() == QLatin1String(device) &&
                       e[u"percent"].toInt() > 0 && e[u"percent"].toInt() < 100;
            },
            30000))
            << device << ": no progress\n"
            << daemon_->Output();
        EXPECT_TRUE(events.WaitFor(
            [&](const QJsonObject& e) {
                return IsFirmware(e, device, "ended") && e[u"result"].toString() == u"ok" &&
                       e[u"percent"].toInt() == 100;
            },
            30000))
            << device << "\n"
            << daemon_->Output();
    }
    // The same progress on each device's firmware topic, never retained.
    for (const char* device : {"a", "b"}) {
        const std::string topic = std::string("lumarix/") + device + "/firmware";
        // The probe compares the topic's latest payload, so the ended state has to be the last
        // word there and not just appear in passing.
        EXPECT_TRUE(mqtt.WaitFor(topic, [](const std::string& payload) {
            const QJsonObject o =
                QJsonDocument::fromJson(QByteArray::fromStdString(payload)).object();
            return o[u"state"].toString() == u"ended" && o[u"percent"].toInt() == 100;
        })) << topic;
    }
    for (const auto& message : mqtt.Messages()) {
        EXPECT_FALSE(message.retained && message.topic.ends_with("/firmware")) << message.topic;
    }
    for (const auto& [com, sim] : sims_) {
        // The simulator has to report the end of the transfer first; comparing earlier could read
        // a file that is still being written.
        EXPECT_TRUE(sim->WaitFor("transfer ended (complete)")) << sim->Output();
        EXPECT_EQ(Slgtool({u"compare"_s, QString::fromStdString(firmware_),
                           QString::fromStdString(Received(com))}),
                  0)
            << "COM" << com;
    }

    const auto report = client_.Send("GET", "/api/firmware/" + id, {}, tokens_.at("viewer"));
    ASSERT_EQ(report.status, 200);
    const QJsonObject campaign = report.Json();
    EXPECT_EQ(campaign[u"state"].toString(), u"ended");
    // The report lists the devices in the order of the request, a before b.
    EXPECT_EQ(campaign[u"devices"].toArray(), (QJsonArray{u"a"_s, u"b"_s}));
    EXPECT_EQ(campaign[u"summary"][u"ok"].toInt(), 2);
    for (const auto& unit : campaign[u"units"].toArray()) {
        EXPECT_EQ(unit[u"lines"].toInt(), kFirmwareLines);
        EXPECT_EQ(unit[u"result"].toString(), u"ok") << unit[u"failure"].toString().toStdString();
    }
    EXPECT_EQ(client_.Send("GET", "/api/firmware/99", {}, tokens_.at("viewer")).status, 404);

    // The links are the service's again: both devices answer routes.
    for (const char* device : {"a", "b"}) {
        HttpAnswer route;
        // Coming back takes a while, so the route is sent again until it gets 200 or 20 seconds
        // pass. The lambda stores each answer in route, which leaves the last one for the failure
        // text.
        EXPECT_TRUE(QTest::qWaitFor([&] { return (route = RouteOn(device)).status == 200; }, 20000))
            << device << ": " << route.status << " " << route.body.toStdString() << "\n"
            << daemon_->Output();
    }
}

TEST_F(FirmwareServiceTest, BadRequestsAreRefusedBeforeAnyDeviceIsTouched) {
    // Listening from the start is what gives the check for absent firmware events its meaning.
    EventClient events(httpPort_, "", tokens_.at("viewer"));
    ASSERT_TRUE(events.WaitConnected());
    const std::string good = FileText(firmware_);
    const std::string cut = good.substr(0, good.size() / 2);  // no end record
    // Each row breaks a single thing in an otherwise good request, so the status can only come
    // from that: the role (403), the file or the query (400), an unknown device (404). far exists
    // but is not serial, hence 400 and not 404.
    const struct {
        const char* as;
        std::string path;
        std::string body;
        int status;
    } cases[] = {
        {"viewer", "/api/firmware?devices=a", good, 403},
        {"operator", "/api/firmware?devices=a", good, 403},
        {"installer", "/api/firmware?devices=a", "not a firmware file\n", 400},
        {"installer", "/api/firmware?devices=a,b", cut, 400},
        {"installer", "/api/firmware?devices=a", "", 400},
        {"installer", "/api/firmware", good, 400},
        {"installer", "/api/firmware?devices=a,a", good, 400},
        {"installer", "/api/firmware?devices=a&parallel=x", good, 400},
        {"installer", "/api/firmware?devices=a,nosuch", good, 404},
        {"installer", "/api/firmware?devices=far", good, 400},
    };
    for (const auto& c : cases) {
        const auto answer = Post(c.path, c.body, c.as);
        EXPECT_EQ(answer.status, c.status) << c.as << " " << c.path << ": " << answer.Error();
    }
    EXPECT_NE(Post("/api/firmware?devices=far", good).Error().find("serial"), std::string::npos);
    // Still under the service's control at once, and no campaign said anything.
    EXPECT_EQ(RouteOn("a").status, 200);
    EXPECT_EQ(RouteOn("b").status, 200);
    for (const auto& e : events.Messages()) {
        EXPECT_NE(e[u"type"].toString(), u"firmware");
    }
    for (const auto& [com, sim] : sims_) {
        // The file would be there if a transfer had reached the simulator.
        EXPECT_FALSE(std::filesystem::exists(Received(com))) << "COM" << com;
    }
}

TEST_F(FirmwareServiceTest, AStopDuringTheUpdateEndsItCleanly) {
    EventClient events(httpPort_, "", tokens_.at("viewer"));
    ASSERT_TRUE(events.WaitConnected());
    ASSERT_EQ(Post("/api/firmware?devices=a,b", FileText(firmware_)).status, 202);
    // No simulator is told to enter its loader in this test, so the campaign stays at this state
    // and the stop has to interrupt a wait that would not end by itself soon.
    ASSERT_TRUE(events.WaitFor(
        [](const QJsonObject& e) { return IsFirmware(e, "a", "waiting for model"); }));
    EXPECT_EQ(daemon_->Terminate(), 0) << daemon_->Output();
    // Keeps TearDown from terminating the same daemon a second time.
    daemon_.reset();
}

}  // namespace

int main(int argc, char** argv) {
    // Has to exist before any test runs: the network classes and qWaitFor need it, and its
    // presence makes MqttProbe process events while it waits.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
