// lumarixd as the site's hub, as a process: without a broker it still serves switcher-sims and
// keeps what happens to them in its site database; the broker section may come and go by
// SIGHUP; a database it cannot read stops it and stays as it was.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "daemon/site/SiteDatabase.h"
#include "tests/daemon/BrokerProcess.h"
#include "tests/daemon/MqttProbe.h"
#include "tests/support/FreePort.h"
#include "tests/support/PrivateLoopback.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TempDir.h"

namespace {

using namespace std::chrono_literals;

// Binary mode keeps the bytes as they lie on disk. A file that cannot be opened gives an empty
// string, so a database that had vanished would not pass for an unchanged one.
std::string FileBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A fixture is built anew for each test, so ports, folder, broker and simulators are not carried
// over. Config, StartSims and Broker draw on the same fields, which is how the service and its
// simulators come to agree on addresses.
class DaemonSiteTest : public ::testing::Test {
protected:
    // Shared by the simulator's --com argument and the link of device.stage, which becomes COM8.
    static constexpr unsigned kCom = 8;

    void SetUp() override {
        udpPort_ = FreeLoopbackPort(SOCK_DGRAM);
        httpPort_ = FreeLoopbackPort(SOCK_STREAM);
        setenv("XDG_RUNTIME_DIR", home_.Root().c_str(), 1);  // the services' locks
        // Never used: [site] names the state folder.
        setenv("XDG_STATE_HOME", home_.Path("unused").c_str(), 1);
    }

    // The HTTP side only, on a free port of loopback, with the state folder of the test.
    std::string Config(const std::string& extra = {}) const {
        // The extra text lands between [site] and the first device, so it must open its own
        // section, as Broker() does; a bare key would fall under [site]. Only the rack is given a
        // display name and a room, and the first test counts on that.
        return "[http]\nlisten = 127.0.0.1:" + std::to_string(httpPort_) +
               "\n[site]\nstate_folder = " + stateFolder_ + "\n" + extra +
               "\n[device.rack]\nlink = udp:" + udpAddress_ + ":" + std::to_string(udpPort_) +
               "\ndisplay_name = Rack in the hall\nroom = Hall\n"
               "\n[device.stage]\nlink = COM" +
               std::to_string(kCom) + "\n";
    }

    // The client id carries the UDP port, for example site-40000 for port 40000, since an MQTT
    // broker drops an older connection when a second one brings the same id.
    std::string Broker() const {
        return "[broker]\nhost = 127.0.0.1\nport = " + std::to_string(broker_.Port()) +
               "\nclient_id = site-" + std::to_string(udpPort_) + "\n";
    }

    // Starts the far ends of both links in Config(), and returns after waiting for each to be
    // ready, so a service started next finds them. The name Rack A differs from the configured
    // display name on purpose of telling the two apart in what the service reports.
    void StartSims() {
        udp_ = std::make_unique<SimProcess>(
            std::vector<std::string>{"--udp", udpAddress_, "--udp-port", std::to_string(udpPort_),
                                     "--name", "Rack A"},
            home_.Root());
        serial_ = std::make_unique<SimProcess>(
            std::vector<std::string>{"--com", std::to_string(kCom), "--name", "Stage"},
            home_.Root());
        EXPECT_TRUE(udp_->WaitFor("ready"));
        EXPECT_TRUE(serial_->WaitFor("ready"));
    }

    // The configuration goes to the same d.conf each time, so a test can rewrite that file under a
    // running service and send SIGHUP. Nothing is waited for here: the caller has to wait for the
    // output it needs.
    std::unique_ptr<SimProcess> StartDaemon(const std::string& config) {
        return std::make_unique<SimProcess>(
            std::vector<std::string>{"--foreground", "--config", home_.Write("d.conf", config)},
            home_.Root(), std::vector<std::string>{}, LUMARIXD_PATH);
    }

    // The site as its database holds it, once `holds` says so (the service writes it while
    // this reads).
    SiteState WaitForSite(const std::function<bool(const SiteState&)>& holds) {
        SiteState state;
        // A hundred tries with 100 ms between them give up after about ten seconds. The last state
        // read is returned even then, so the caller has to test it again.
        for (int attempt = 0; attempt < 100; ++attempt) {
            SiteDatabase::Opened opened = SiteDatabase::Open(SiteDatabasePath(stateFolder_));
            state = std::move(opened.state);
            // The open is tested first, so the condition is not asked about a state from a failed
            // one.
            if (opened.database && holds(state)) {
                break;
            }
            std::this_thread::sleep_for(100ms);
        }
        return state;
    }

    // Declared before stateFolder_, whose initialiser calls it, and so also destroyed after the
    // simulators that were given this folder.
    TempDir home_;
    const std::string stateFolder_ = home_.Path("site");
    const std::string udpAddress_ = PrivateLoopback();
    int udpPort_ = 0;
    int httpPort_ = 0;
    // Made for each test, though only the SIGHUP test names it in a configuration.
    BrokerProcess broker_;
    std::unique_ptr<SimProcess> udp_;
    std::unique_ptr<SimProcess> serial_;
};

bool ConsoleRouteRecorded(const SiteState& site) {
    for (const Change& change : site.history) {
        // All five fields must match in one entry; via tells that the change came from the device
        // itself.
        if (change.kind == ChangeKind::Route && change.device == "rack" && change.number == 2 &&
            change.after == "7" && change.via == "device") {
            return true;
        }
    }
    return false;
}

TEST_F(DaemonSiteTest, WithoutABrokerTheHubServesTheSimsAndKeepsTheirHistory) {
    StartSims();
    auto daemon = StartDaemon(Config());
    ASSERT_TRUE(daemon->WaitFor("rack: online")) << daemon->Output();
    ASSERT_TRUE(daemon->WaitFor("stage: online")) << daemon->Output();
    udp_->Command("route 2 7");  // on the device's console: a change made elsewhere
    // Waiting here, before Terminate, shows that the change is written while the service runs and
    // not just when it ends.
    const SiteState seen = WaitForSite(ConsoleRouteRecorded);
    EXPECT_TRUE(ConsoleRouteRecorded(seen));
    EXPECT_EQ(daemon->Terminate(), 0) << daemon->Output();
    EXPECT_EQ(daemon->Output().find("broker"), std::string::npos) << daemon->Output();

    const SiteDatabase::Opened opened = SiteDatabase::Open(SiteDatabasePath(stateFolder_));
    ASSERT_TRUE(opened.database) << opened.error;
    EXPECT_TRUE(ConsoleRouteRecorded(opened.state));
    const SiteDeviceState& rack = opened.state.devices.at("rack");
    // Routes are indexed from zero while outputs count from one: "route 2 7" puts 7 at index 1.
    EXPECT_EQ(rack.routes[1], 7);
    // The configuration's names, given to the site once and recorded as its change.
    EXPECT_EQ(rack.displayName, "Rack in the hall");
    EXPECT_EQ(rack.tags.room, "Hall");
    EXPECT_EQ(rack.tags.rack, "");
    const auto named = std::count_if(
        opened.state.history.begin(), opened.state.history.end(), [](const Change& change) {
            return change.kind == ChangeKind::DeviceName && change.by == "configuration";
        });
    // One entry, for the rack: the stage has no display_name in the configuration.
    EXPECT_EQ(named, 1);

    // A second start finds the names there and changes nothing.
    daemon = StartDaemon(Config());
    ASSERT_TRUE(daemon->WaitFor("rack: online")) << daemon->Output();
    EXPECT_EQ(daemon->Terminate(), 0);
    const SiteDatabase::Opened again = SiteDatabase::Open(SiteDatabasePath(stateFolder_));
    ASSERT_TRUE(again.database) << again.error;
    EXPECT_EQ(again.state.devices.at("rack").displayName, "Rack in the hall");
    // An equal length means that neither the names nor the route already standing at 7 were
    // recorded a second time.
    EXPECT_EQ(again.state.history.size(), opened.state.history.size());
}

TEST_F(DaemonSiteTest, ADatabaseThatCannotBeReadStopsTheServiceAndIsLeftAsItWas) {
    // The service has not run yet, so the folder is made here for the bad file to be put in.
    std::filesystem::create_directories(stateFolder_);
    const std::string database = SiteDatabasePath(stateFolder_);
    const struct {
        const char* what;
        // The second case starts with SQLite's 16-byte header, 15 characters and a zero byte. The
        // zero is added apart because a string built from a literal stops at it. With 4080 filler
        // bytes the file is 4096 bytes long.
        std::string bytes;
    } cases[] = {
        {"no database", "these are the site's notes, not a database\n"},
        {"a damaged one", std::string("SQLite format 3") + '\0' + std::string(4080, '\x5a')},
    };
    for (const auto& c : cases) {
        home_.Write("site/site.db", c.bytes);
        auto daemon = StartDaemon(Config());
        EXPECT_TRUE(daemon->WaitFor("The site database " + database + " cannot be used"))
            << c.what << ": " << daemon->Output();
        EXPECT_TRUE(daemon->WaitFor("It is left as it is")) << daemon->Output();
        EXPECT_EQ(daemon->Terminate(0), 1) << c.what;  // it ends by itself
        EXPECT_EQ(FileBytes(database), c.bytes) << c.what;
    }
}

// Two services on one site database would each write over the other's record of the site.
TEST_F(DaemonSiteTest, ASecondServiceOnTheSameStateFolderRefusesToStart) {
    StartSims();
    auto first = StartDaemon(Config());
    ASSERT_TRUE(first->WaitFor("rack: online")) << first->Output();
    // The HTTP port and the device differ from the first service's, which leaves the state folder
    // as the conflict. Its trailing slash spells the same folder another way, so comparing the
    // paths as written would not find the match.
    const std::string other =
        "[http]\nlisten = 127.0.0.1:" + std::to_string(FreeLoopbackPort(SOCK_STREAM)) +
        "\n[site]\nstate_folder = " + stateFolder_ +
        "/\n[device.elsewhere]\nlink = udp:127.0.0.1:" +
        std::to_string(FreeLoopbackPort(SOCK_DGRAM)) + "\n";
    SimProcess second({"--foreground", "--config", home_.Write("other.conf", other)}, home_.Root(),
                      {}, LUMARIXD_PATH);
    EXPECT_TRUE(second.WaitFor("already serves the state folder " + stateFolder_))
        << second.Output();
    // Status 2 sets this refusal apart from the unreadable database, which ends with 1.
    EXPECT_EQ(second.Terminate(0), 2);  // it ends by itself
    EXPECT_EQ(first->Terminate(), 0);
}

TEST_F(DaemonSiteTest, SighupBringsTheBrokerAndTakesItAway) {
    StartSims();
    auto daemon = StartDaemon(Config());
    ASSERT_TRUE(daemon->WaitFor("rack: online")) << daemon->Output();
    // Subscribed before the reload, so the probe is already listening when the service first
    // reaches the broker.
    MqttProbe probe(broker_.Port(), "lumarix/#");

    // The file has to be complete before the signal, because the signal is what makes the service
    // read it again.
    home_.Write("d.conf", Config(Broker()));
    kill(daemon->Pid(), SIGHUP);
    EXPECT_TRUE(
        daemon->WaitFor("configuration reloaded with a broker connection: 2 device(s) "
                        "unchanged, 0 stopped, 0 started"))
        << daemon->Output();
    // The devices were online all along: their state comes at once, without a new link.
    ASSERT_TRUE(probe.WaitFor("lumarix/rack/availability", "online"));
    ASSERT_TRUE(probe.WaitFor("lumarix/stage/availability", "online"));
    // Rack A is the simulator's own name and not in the configuration, so the state must come from
    // the device.
    EXPECT_TRUE(probe.WaitFor("lumarix/rack/state", [](const std::string& p) {
        return p.find("Rack A") != std::string::npos;
    }));
    probe.Publish("lumarix/stage/output/3/set", "6");
    EXPECT_TRUE(probe.WaitFor("lumarix/stage/result",
                              R"({"command":"output/3/set","ok":true,"payload":"6"})"));
    // The result is the service's word; this line in the simulator's output shows that something
    // arrived over the serial link.
    EXPECT_TRUE(serial_->WaitFor("<- @ T")) << serial_->Output();

    home_.Write("d.conf", Config());
    kill(daemon->Pid(), SIGHUP);
    EXPECT_TRUE(
        daemon->WaitFor("configuration reloaded without a broker: 2 device(s) "
                        "unchanged, 0 stopped, 0 started"))
        << daemon->Output();
    // The simulators still run: offline here means out of reach through the broker, and the
    // service has to say so before it leaves.
    EXPECT_TRUE(probe.WaitFor("lumarix/rack/availability", "offline"));
    EXPECT_TRUE(probe.WaitFor("lumarix/stage/availability", "offline"));
    // Lets late messages arrive, so that Last() holds the final bridge state and not one that is
    // about to be replaced.
    probe.Idle(300ms);
    EXPECT_EQ(probe.Last().at("lumarix/bridge/state"), "offline");
    EXPECT_EQ(daemon->Terminate(), 0);
}

}  // namespace
