// The hub against real switcher-sim processes, one on loopback UDP (an address of this test
// process's own) and one on a pseudo-terminal registered as a COM number, with the headless
// device links of the service and a real SQLite file.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <QElapsedTimer>
#include <QJsonArray>
#include <cstdlib>
#include <memory>
#include <optional>

#include "daemon/HeadlessDeviceLink.h"
#include "daemon/hub/SiteHub.h"
#include "tests/daemon/hub/FakeSwitch.h"
#include "tests/support/FreePort.h"
#include "tests/support/PrivateLoopback.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TempDir.h"

namespace {

using namespace std::chrono_literals;
// A silent device is noticed after the pages' 8 s wait for an answer and a few missed polls.
constexpr int kLossPatienceMs = 30000;
// For both devices together, counted from Start().
constexpr int kComeOnlineMs = 15000;
// The sim's --com argument and the hub's "COM7" link are both built from this number, so they meet
// at the same port.
constexpr unsigned kCom = 7;

// Commands (the only frames a link writes with "T") that `sim` received, once its trace has
// caught up: the console's answer comes after every line before it.
std::size_t CommandsReceived(SimProcess& sim) {
    sim.Command("state");
    EXPECT_TRUE(sim.WaitFor("change stamp"));
    const std::string trace = sim.Output();
    // The setup and earlier steps may have sent commands too, so the tests compare a count from
    // before a step with one from after it.
    std::size_t count = 0;
    for (auto at = trace.find("<- @ T"); at != std::string::npos;
         at = trace.find("<- @ T", at + 1)) {
        ++count;
    }
    return count;
}

// Each test gets two new sims, a new database and a hub that lives in the test's own thread. The
// hub's answers and events arrive only while the event loop runs, which is why nearly every step
// here waits through RunUntil().
class HubSimTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("XDG_CONFIG_HOME", home_.Root().c_str(), 1);  // the COM number's port map
        setenv("XDG_RUNTIME_DIR", home_.Root().c_str(), 1);
        port_ = FreeLoopbackPort(SOCK_DGRAM);
        rack_ = std::make_unique<SimProcess>(
            std::vector<std::string>{"--udp", address_, "--udp-port", std::to_string(port_),
                                     "--name", "Rack A"},
            home_.Root());
        stage_ = std::make_unique<SimProcess>(
            std::vector<std::string>{"--com", std::to_string(kCom), "--name", "Stage"},
            home_.Root());
        // Both sims have to be up before the hub opens its links to them.
        ASSERT_TRUE(rack_->WaitFor("ready"));
        ASSERT_TRUE(stage_->WaitFor("ready"));

        DeviceConfig rack;
        rack.id = "rack";
        rack.link = "udp:" + address_ + ":" + std::to_string(port_);
        DeviceConfig stage;
        stage.id = "stage";
        stage.link = "COM" + std::to_string(kCom);
        std::string error;
        hub_ = SiteHub::Open({{rack, stage}, home_.Path("state/site.db"), {}},
                             HeadlessDeviceLink::Factory(), error);
        ASSERT_TRUE(hub_) << error;
        // Connected before Start(), so that the events of the first state reads are kept as well.
        // events_ is not cleared during a test.
        QObject::connect(&hub_->Events(), &HubEvents::Published,
                         [this](const HubEvent& event) { events_.push_back(event); });
        // Returns before the devices are online; the loop below lets the links open and read their
        // first state.
        hub_->Start();
        ASSERT_TRUE(RunUntil([this] { return hub_->IsOnline("rack") && hub_->IsOnline("stage"); },
                             kComeOnlineMs));
    }

    void TearDown() override {
        // The hub goes first, while the sims still run and events_, which its signal writes to,
        // still exists.
        hub_.reset();
        unsetenv("XDG_CONFIG_HOME");
    }

    // Turns the hub's callback into a return value by running the event loop until it comes.
    // Without an answer in time the test fails and gets HubError::Failed. Mind the order: input
    // before output here, but output before input in SimRoutes() and StateEvent().
    HubResult Route(const Actor& actor, const std::string& device, int input, int output) {
        std::optional<HubResult> result;
        hub_->Route(actor, device, input, output, false,
                    [&result](const HubResult& r) { result = r; });
        EXPECT_TRUE(RunUntil([&result] { return result.has_value(); }, kLossPatienceMs));
        return result.value_or(HubResult{HubError::Failed, "no answer"});
    }

    // The same for calls that report on several routes. `start` gets the callback and passes it to
    // Recall() or Undo(), so one helper serves both.
    SiteHub::RecallReport Wait(const std::function<void(SiteHub::RecallDone)>& start) {
        std::optional<SiteHub::RecallReport> report;
        start([&report](const SiteHub::RecallReport& r) { report = r; });
        EXPECT_TRUE(RunUntil([&report] { return report.has_value(); }, kLossPatienceMs));
        return report.value_or(SiteHub::RecallReport{{HubError::Failed, "no answer"}, {}});
    }

    // Whether the sim itself holds `input` on `output`, as its console's "state" prints it.
    static bool SimRoutes(SimProcess& sim, int output, int input) {
        sim.Command("state");
        // The space before and the character after bound the item: " out6<-in3 " for output 6,
        // while output 8 is the last of its line and ends with a newline.
        return sim.WaitFor(" out" + std::to_string(output) + "<-in" + std::to_string(input) +
                               (output == 8 ? "\n" : " "),
                           2s);
    }

    // Runs the event loop until a "state" event of `device` shows `input` on `output`.
    bool StateEvent(const std::string& device, int output, int input, const std::string& by,
                    int ms) {
        // Looks through all events since Start(), not just new ones, so an event that came while
        // Route() was waiting is found at once. An older event with the same values would match
        // too; tests should use a route not seen before.
        return RunUntil(
            [&] {
                for (const HubEvent& event : events_) {
                    // `by` tells the hub's own changes, under the actor's name, from those made at
                    // the switcher, which come as "device". Outputs count from 1 and the array
                    // from 0, hence output - 1.
                    if (event.type == "state" && event.device == device && event.by == by &&
                        event.values[u"routes"][output - 1].toInt() == input) {
                        return true;
                    }
                }
                return false;
            },
            ms);
    }

    // What the hub believes, without asking the sim; SimRoutes() asks the sim itself. The device
    // has to be one the hub was opened with.
    std::optional<int> Current(const std::string& device, int output) const {
        return hub_->Model().Device(device)->routes[static_cast<std::size_t>(output - 1)];
    }

    TempDir home_;
    const std::string address_ = PrivateLoopback();
    int port_ = 0;
    std::unique_ptr<SimProcess> rack_;
    std::unique_ptr<SimProcess> stage_;
    std::vector<HubEvent> events_;
    // Declared after the sims and events_, so it would be destroyed before them even without
    // TearDown().
    std::unique_ptr<SiteHub> hub_;
    const Actor alice{"alice", "http", "127.0.0.1", false};
    const Actor bob{"bob", "http", "127.0.0.1", false};
};

TEST_F(HubSimTest, ARouteThroughTheHubChangesTheSimAndArrivesAsAnEvent) {
    for (const char* device : {"rack", "stage"}) {
        // Input 3 to output 6 on both the UDP and the COM link.
        const HubResult result = Route(alice, device, 3, 6);
        EXPECT_TRUE(result.ok()) << device << ": " << result.text;
        EXPECT_TRUE(StateEvent(device, 6, 3, "alice", 1000)) << device;
    }
    EXPECT_TRUE(SimRoutes(*rack_, 6, 3)) << rack_->Output();
    EXPECT_TRUE(SimRoutes(*stage_, 6, 3)) << stage_->Output();
    // One entry for each of the two routes. A third would mean the hub took its own change, seen
    // again by a poll, for one made at the front panel.
    EXPECT_EQ(hub_->Model().History({}).size(), 2u);  // no change "made on the device"
}

TEST_F(HubSimTest, AConsoleChangeArrivesWithinTwoPollPeriods) {
    for (SimProcess* sim : {rack_.get(), stage_.get()}) {
        const std::string device = sim == rack_.get() ? "rack" : "stage";
        // The console takes the output first: input 7 goes to output 2.
        sim->Command("route 2 7");
        // The sim has made the change once this line is out, so the clock below measures only how
        // long the hub takes to notice.
        ASSERT_TRUE(sim->WaitFor("front panel: output 2 <- input 7"));
        QElapsedTimer seen;
        seen.start();
        EXPECT_TRUE(StateEvent(device, 2, 7, "device", 2 * HeadlessDeviceLink::kPollMs)) << device;
        std::printf("%s: the console's change arrived after %lld ms\n", device.c_str(),
                    static_cast<long long>(seen.elapsed()));
        const auto history = hub_->Model().History({device, 0, 1});
        ASSERT_EQ(history.size(), 1u);
        EXPECT_EQ(history[0].via, "device");
        EXPECT_EQ(history[0].after, "7");
    }
}

TEST_F(HubSimTest, TheGuardSetsBackAConsoleChangeOnALockedOutputAndRecordsIt) {
    // Puts input 3 on output 4 before the lock, which makes 3 the route the guard has to bring
    // back.
    ASSERT_TRUE(Route(alice, "stage", 3, 4).ok());
    ASSERT_TRUE(hub_->Lock(alice, "stage", 4).ok());
    stage_->Command("route 4 6");
    ASSERT_TRUE(stage_->WaitFor("front panel: output 4 <- input 6"));
    // Needs more than one poll period: a poll has to find the change, then the guard's own route
    // has to be sent and confirmed.
    ASSERT_TRUE(RunUntil(
        [this] {
            const auto history = hub_->Model().History({});
            return !history.empty() && history.back().by == "guard";
        },
        3 * HeadlessDeviceLink::kPollMs));
    // The newest entry is last. The one before it is the console's change to 6, and the last is
    // the guard's return to 3, so both stay on record.
    const auto history = hub_->Model().History({});
    EXPECT_TRUE(history.back().ok) << history.back().outcome;
    EXPECT_EQ(history.back().after, "3");
    EXPECT_EQ(history[history.size() - 2].via, "device");
    EXPECT_EQ(Current("stage", 4), 3);
    EXPECT_TRUE(SimRoutes(*stage_, 4, 3)) << stage_->Output();
    // And another's route is refused with the owner's name, sending nothing.
    const std::size_t before = CommandsReceived(*stage_);
    const HubResult refused = Route(bob, "stage", 1, 4);
    EXPECT_EQ(refused.error, HubError::Locked);
    EXPECT_NE(refused.text.find("alice"), std::string::npos);
    EXPECT_EQ(CommandsReceived(*stage_), before);
}

TEST_F(HubSimTest, ASceneOverTwoSimsSendsOnlyTheDifferencesAndBecomesActive) {
    ASSERT_TRUE(Route(alice, "rack", 2, 1).ok());
    ASSERT_TRUE(Route(alice, "stage", 3, 5).ok());
    ASSERT_TRUE(Route(alice, "stage", 4, 6).ok());
    // The scene takes outputs 1 and 2 of the rack and 5 and 6 of the stage as they are now, with
    // input 2 on rack output 1 and input 4 on stage output 6.
    ASSERT_TRUE(
        hub_->SaveSceneFromCurrent(alice, "show", {{"rack", {1, 2}}, {"stage", {5, 6}}}).ok());
    // Moves one of the two saved outputs on each sim to input 8, so that four outputs are in the
    // scene but only two differ from it.
    rack_->Command("route 1 8");
    stage_->Command("route 6 8");
    // The hub has to have polled both changes before the scene can count as inactive.
    ASSERT_TRUE(RunUntil([this] { return Current("rack", 1) == 8 && Current("stage", 6) == 8; },
                         3 * HeadlessDeviceLink::kPollMs));
    EXPECT_FALSE(hub_->Model().SceneActive("show"));
    // Counted after the routes above, so that only the recall's commands make a difference.
    const std::size_t rackBefore = CommandsReceived(*rack_);
    const std::size_t stageBefore = CommandsReceived(*stage_);

    const auto report = Wait([this](auto done) { hub_->Recall(bob, "show", false, done); });
    EXPECT_TRUE(report.result.ok()) << report.result.text;
    // Two entries for four saved outputs: those already right are not in the report, and each sim
    // receives exactly one command.
    EXPECT_EQ(report.routes.size(), 2u);
    EXPECT_EQ(CommandsReceived(*rack_), rackBefore + 1);
    EXPECT_EQ(CommandsReceived(*stage_), stageBefore + 1);
    EXPECT_TRUE(hub_->Model().SceneActive("show"));
    EXPECT_TRUE(SimRoutes(*rack_, 1, 2)) << rack_->Output();
    EXPECT_TRUE(SimRoutes(*stage_, 6, 4)) << stage_->Output();
}

TEST_F(HubSimTest, UndoOfTheLastThreeChangesRestoresTheRoutes) {
    const std::optional<int> rack1 = Current("rack", 1);
    const std::optional<int> rack2 = Current("rack", 2);
    const std::optional<int> stage3 = Current("stage", 3);
    // All three have to be known, since they are dereferenced at the end of the test.
    ASSERT_TRUE(rack1 && rack2 && stage3);
    ASSERT_TRUE(Route(alice, "rack", 5, 1).ok());
    ASSERT_TRUE(Route(alice, "rack", 6, 2).ok());
    ASSERT_TRUE(Route(alice, "stage", 7, 3).ok());

    // The three newest changes span both devices: two on the rack and one on the stage.
    const auto report = Wait([this](auto done) { hub_->Undo(alice, 3, false, done); });
    EXPECT_TRUE(report.result.ok()) << report.result.text;
    EXPECT_EQ(report.routes.size(), 3u);
    // The model and the sims are checked separately, so a hub that only corrected its own picture
    // would fail.
    EXPECT_EQ(Current("rack", 1), rack1);
    EXPECT_EQ(Current("rack", 2), rack2);
    EXPECT_EQ(Current("stage", 3), stage3);
    EXPECT_TRUE(SimRoutes(*rack_, 1, *rack1)) << rack_->Output();
    EXPECT_TRUE(SimRoutes(*rack_, 2, *rack2)) << rack_->Output();
    EXPECT_TRUE(SimRoutes(*stage_, 3, *stage3)) << stage_->Output();
}

TEST_F(HubSimTest, AnInstallersIpRecordGoesThroughTheHub) {
    DeviceCommand command;
    command.kind = DeviceCommand::Kind::NetRecord;
    // One byte for each part of the address, highest first: 0x7F is 127, then 3, 0 and 9.
    command.address = 0x7F030009;  // 127.3.0.9
    command.gateway = 0x7F030001;
    command.dhcp = false;
    std::optional<HubResult> result;
    hub_->Execute(alice, "stage", command, [&result](const HubResult& r) { result = r; });
    ASSERT_TRUE(RunUntil([&result] { return result.has_value(); }, kLossPatienceMs));
    EXPECT_TRUE(result->ok()) << result->text;
    const QJsonObject network = hub_->DeviceJson("stage")[u"network"].toObject();
    EXPECT_EQ(network[u"address"].toString(), QStringLiteral("127.3.0.9"));
    EXPECT_EQ(network[u"gateway"].toString(), QStringLiteral("127.3.0.1"));
    EXPECT_FALSE(network[u"dhcp"].toBool());
    // Asks the sim itself, as the hub's JSON alone would not show that the record reached the
    // device.
    stage_->Command("state");
    EXPECT_TRUE(stage_->WaitFor("ip 127.3.0.9 mask")) << stage_->Output();
    ASSERT_FALSE(events_.empty());
    // The newest event has to be the record's, under alice's name and not as a change made on the
    // device.
    EXPECT_EQ(events_.back().type, "state");
    EXPECT_EQ(events_.back().by, "alice");
}

TEST_F(HubSimTest, ADeviceThatLiesOrGoesSilentIsNeverOk) {
    // `allowed` holds the errors that are right for the fault; HubError's success value is in none
    // of the lists.
    struct Case {
        const char* fault;
        std::vector<HubError> allowed;
    };
    const Case cases[] = {
        {"silent", {HubError::Timeout}},
        {"drop 1", {HubError::Timeout}},
        // It answers, but something else: no time-out, a device that lies.
        {"wrong", {HubError::Failed}},
        {"range", {HubError::Failed}},
    };
    for (const Case& c : cases) {
        // The fault is set before the route is sent, so that it meets this command or the reads
        // around it.
        ASSERT_TRUE(rack_->Fault(c.fault)) << c.fault;
        const HubResult result = Route(alice, "rack", 4, 3);
        std::printf("fault %s: %s\n", c.fault, result.text.c_str());
        EXPECT_NE(std::find(c.allowed.begin(), c.allowed.end(), result.error), c.allowed.end())
            << c.fault << ": " << static_cast<int>(result.error) << " " << result.text;
        ASSERT_TRUE(rack_->Fault("off"));
        // A fault may have taken the device offline, and a route sent then would be refused as
        // Offline instead of reaching the sim.
        ASSERT_TRUE(RunUntil([this] { return hub_->IsOnline("rack"); }, kLossPatienceMs));
        // Uses another input than the faulty route to the same output, and has to succeed before
        // the next fault is tried.
        ASSERT_TRUE(Route(alice, "rack", 1, 3).ok()) << c.fault;  // it answers again
    }
    // The first two cases ended in time-outs. at() throws if the hub has no counter of that name.
    EXPECT_GT(hub_->Counters("rack").commands.at("timeout"), 0u);
    // One that vanishes: its polls fail, it goes offline and is refused at once.
    rack_->Terminate();
    ASSERT_TRUE(RunUntil([this] { return !hub_->IsOnline("rack"); }, kLossPatienceMs));
    EXPECT_GT(hub_->Counters("rack").pollFailures, 0u);
    // The error has to be Offline and not Timeout: the hub refuses the route itself and doesn't
    // wait for a device it knows is gone.
    EXPECT_EQ(Route(alice, "rack", 2, 3).error, HubError::Offline);
}

}  // namespace
