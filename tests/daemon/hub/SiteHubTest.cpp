// The hub over fake device links, a real SQLite file and a clock the test moves: locks and
// force, the guard, scenes that send only what differs, undo, how device outcomes map to
// errors, the order of commands, events and a reload.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <map>
#include <memory>
#include <optional>

#include "daemon/hub/SiteDevice.h"
#include "daemon/hub/SiteHub.h"
#include "tests/daemon/hub/FakeSwitch.h"
#include "tests/support/TempDir.h"

namespace {

// An empty link becomes "fake:" plus the id, so device and switch share a name; a test passes its
// own link to move a device to another switch, as "fake:bar2" for bar in the reload test.
DeviceConfig Config(const std::string& id, const std::string& link = {}) {
    DeviceConfig config;
    config.id = id;
    config.link = link.empty() ? "fake:" + id : link;
    return config;
}

// Each test starts with hall and bar online and with the events of that start already in events_,
// so tests that count events clear the list first or allow for them. The switches belong to the
// fixture, not to the links, which lets a test set one up before its link exists and inspect it
// after the link has closed.
class SiteHubTest : public ::testing::Test {
protected:
    void SetUp() override { Open({Config("hall"), Config("bar")}); }

    void Open(std::vector<DeviceConfig> devices) {
        SiteHub::Settings settings{std::move(devices), dir_.Path("site.db"), {}};
        std::string error;
        // The hub reads the time through this lambda, so a change to now_ reaches it at its next
        // look at the clock.
        hub_ = SiteHub::Open(settings, Factory(), error, [this] { return now_; });
        ASSERT_TRUE(hub_) << error;
        // Connected before Start, or the availability and state events of the first reads would be
        // missed; the first test counts two of each.
        QObject::connect(&hub_->Events(), &HubEvents::Published,
                         [this](const HubEvent& event) { events_.push_back(event); });
        hub_->Start();
        ASSERT_TRUE(RunUntil([this] { return hub_->IsOnline("hall") && hub_->IsOnline("bar"); }));
    }

    DeviceLinkFactory Factory() {
        // substr(5) cuts off "fake:", so "fake:bar2" leads to the switch "bar2". The map makes a
        // switch at its first use and keeps its entries in place as others are added, so a link
        // can hold on to its switch.
        return [this](const std::string& link, IDeviceLink::Events events) {
            return std::make_unique<FakeSwitchLink>(switches_[link.substr(5)], std::move(events));
        };
    }

    SiteHub::Settings Settings(std::vector<DeviceConfig> devices) {
        return {std::move(devices), dir_.Path("site.db"), {}};
    }

    // Sends one route and runs the event loop until its answer comes; output 0 means every output.
    // It also holds the hub to a rule callers rely on: no answer, not even a refusal, arrives
    // inside the call itself. If none comes, the test gets Failed with "no answer" rather than an
    // empty optional.
    HubResult Route(const Actor& actor, const std::string& device, int input, int output,
                    bool force = false) {
        std::optional<HubResult> result;
        hub_->Route(actor, device, input, output, force,
                    [&result](const HubResult& r) { result = r; });
        EXPECT_FALSE(result) << "answered inside the call";
        EXPECT_TRUE(RunUntil([&result] { return result.has_value(); }));
        return result.value_or(HubResult{HubError::Failed, "no answer"});
    }

    // Serves Recall and Undo alike, since both end in a RecallReport. The caller's lambda gets the
    // callback and passes it on, which leaves the other arguments to the test. Unlike Route, it
    // doesn't check whether the answer came inside the call.
    SiteHub::RecallReport Wait(const std::function<void(SiteHub::RecallDone)>& start) {
        std::optional<SiteHub::RecallReport> report;
        start([&report](const SiteHub::RecallReport& r) { report = r; });
        EXPECT_TRUE(RunUntil([&report] { return report.has_value(); }));
        return report.value_or(SiteHub::RecallReport{{HubError::Failed, "no answer"}, {}});
    }

    // Returns copies in the order of publishing, so a list taken earlier stays as it was while
    // more events come in.
    std::vector<HubEvent> EventsOf(const std::string& type) const {
        std::vector<HubEvent> found;
        for (const HubEvent& event : events_) {
            if (event.type == type) {
                found.push_back(event);
            }
        }
        return found;
    }

    // Outputs count from 1 and the array from 0: output 2 is routes[1]. The device must be one the
    // model knows, as the pointer is used unchecked.
    std::optional<int> Current(const std::string& device, int output) const {
        return hub_->Model().Device(device)->routes[static_cast<std::size_t>(output - 1)];
    }

    TempDir dir_;
    std::int64_t now_ = 1'700'000'000'000;
    std::map<std::string, FakeSwitch> switches_;
    std::vector<HubEvent> events_;  // outlives the hub, which publishes as it stops
    // Declared after the folder, the clock, the switches and the events, so it is destroyed before
    // them: members go in reverse order, and the hub still uses these while it shuts down.
    std::unique_ptr<SiteHub> hub_;

    // The last field marks an admin; only root has it, and the lock test depends on that for its
    // forced route.
    const Actor alice{"alice", "http", "127.0.0.1", false};
    const Actor bob{"bob", "mqtt", "", false};
    const Actor root{"root", "http", "127.0.0.1", true};
};

TEST_F(SiteHubTest, ARouteIsSentRecordedAndPublishedWithItsActor) {
    ASSERT_EQ(EventsOf("availability").size(), 2u);
    ASSERT_EQ(EventsOf("state").size(), 2u);  // the first reads
    // Drops the events of the start, whose states were not caused by alice, so that the checks
    // below see only what the route published.
    events_.clear();
    const HubResult result = Route(alice, "hall", 4, 2);
    EXPECT_TRUE(result.ok()) << result.text;
    EXPECT_EQ(result.text, "Set success!");
    ASSERT_EQ(switches_["hall"].received.size(), 1u);
    EXPECT_EQ(switches_["hall"].received[0].kind, DeviceCommand::Kind::Route);
    EXPECT_EQ(Current("hall", 2), 4);

    const auto history = hub_->Model().History({});
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].by, "alice");
    // The fake switch starts with this output on input 1, which is also what the undo test gets
    // back.
    EXPECT_EQ(history[0].before, "1");
    EXPECT_EQ(history[0].after, "4");

    // The state that the route changed comes once, by the one who routed, with the whole
    // device: never as a change made on the device.
    const auto states = EventsOf("state");
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.back().by, "alice");
    EXPECT_EQ(states.back().values[u"routes"][1].toInt(), 4);
    EXPECT_EQ(states.back().values[u"id"].toString(), QStringLiteral("hall"));
    for (const HubEvent& event : events_) {
        EXPECT_NE(event.by, "device") << event.type << " " << event.seq;
    }
    ASSERT_EQ(EventsOf("history").size(), 1u);
    EXPECT_EQ(EventsOf("history")[0].values[u"what"].toString(), QStringLiteral("route output 2"));

    // Every output at once: one command, a change for each output.
    EXPECT_TRUE(Route(bob, "bar", 3, 0).ok());
    ASSERT_EQ(switches_["bar"].received.size(), 1u);
    EXPECT_EQ(switches_["bar"].received[0].kind, DeviceCommand::Kind::RouteAll);
    for (int output = 1; output <= 8; ++output) {
        EXPECT_EQ(Current("bar", output), 3);
    }
    // The filter leaves out hall's change from above: eight entries, one for each output of bar,
    // though a single command was sent.
    EXPECT_EQ(hub_->Model().History({"bar", 0, 0}).size(), 8u);
}

TEST_F(SiteHubTest, ALockRefusesOthersByNameAndOnlyAnAdminForcesIt) {
    // Output 2 is now alice's. The four refusals that follow differ in one thing each: bob
    // plainly, bob with force, root without force, and bob for all outputs at once.
    ASSERT_TRUE(hub_->Lock(alice, "hall", 2).ok());
    const HubResult refused = Route(bob, "hall", 5, 2);
    EXPECT_EQ(refused.error, HubError::Locked);
    EXPECT_NE(refused.text.find("alice"), std::string::npos) << refused.text;
    EXPECT_EQ(Route(bob, "hall", 5, 2, true).error, HubError::Locked);  // force is for admins
    EXPECT_EQ(Route(root, "hall", 5, 2).error, HubError::Locked);       // and only when asked
    // Every output at once is refused while one of them is another's.
    EXPECT_EQ(Route(bob, "hall", 5, 0).error, HubError::Locked);
    // The refusals came from the hub itself; no command was sent to find out.
    EXPECT_TRUE(switches_["hall"].received.empty());

    EXPECT_TRUE(Route(alice, "hall", 6, 2).ok());
    // Force passes the lock but doesn't remove it: the next two calls by bob are still refused,
    // and the JSON still names alice as the owner.
    EXPECT_TRUE(Route(root, "hall", 5, 2, true).ok());
    EXPECT_EQ(Current("hall", 2), 5);
    EXPECT_EQ(hub_->Lock(bob, "hall", 2).error, HubError::Locked);
    EXPECT_EQ(hub_->Unlock(bob, "hall", 2).error, HubError::Locked);

    const QJsonObject json = hub_->DeviceJson("hall");
    EXPECT_EQ(json[u"locks"][1][u"owner"].toString(), QStringLiteral("alice"));
    // A free output is a null in the array, so the positions keep matching the outputs: index 0 is
    // output 1, index 1 output 2.
    EXPECT_TRUE(json[u"locks"][0].isNull());
    ASSERT_FALSE(EventsOf("locks").empty());
    EXPECT_EQ(EventsOf("locks")[0].by, "alice");
}

TEST_F(SiteHubTest, TheGuardSetsALockedOutputBackAtOnceAndRecordsIt) {
    ASSERT_TRUE(Route(alice, "hall", 3, 4).ok());
    ASSERT_TRUE(hub_->Lock(alice, "hall", 4).ok());
    // Clears alice's own route, so that the counts of received commands below are the guard's
    // alone.
    switches_["hall"].received.clear();
    events_.clear();

    // Output 4 goes from 3, the input alice locked, to 7. The guard has to send 3 again.
    switches_["hall"].Panel(4, 7);  // the front panel
    // Sent within the handler that saw the change, before the event loop runs again.
    ASSERT_EQ(switches_["hall"].received.size(), 1u);
    EXPECT_EQ(switches_["hall"].received[0].output, 4);
    EXPECT_EQ(switches_["hall"].received[0].input, 3);
    ASSERT_TRUE(RunUntil([this] { return switches_["hall"].routes[3] == 3; }));
    // The switch has its old route before the hub has necessarily dealt with the answer; this
    // gives it time to record the guard's change, and would let a wrong second correction show up.
    Settle();

    const auto history = hub_->Model().History({});
    ASSERT_GE(history.size(), 2u);
    // Counted from the end, so that entries made while setting up don't matter: the panel's change
    // comes first, then the guard's answer to it.
    EXPECT_EQ(history[history.size() - 2].via, "device");
    EXPECT_EQ(history[history.size() - 2].after, "7");
    EXPECT_EQ(history.back().by, "guard");
    EXPECT_EQ(history.back().after, "3");
    EXPECT_TRUE(history.back().ok);
    EXPECT_EQ(Current("hall", 4), 3);
    EXPECT_EQ(switches_["hall"].received.size(), 1u);  // once, not again on the next read

    std::vector<std::string> by;
    for (const HubEvent& event : EventsOf("history")) {
        by.push_back(event.by);
    }
    EXPECT_EQ(by, (std::vector<std::string>{"device", "guard"}));
}

TEST_F(SiteHubTest, AFrontPanelChangeIsAnEventByTheDevice) {
    switches_["bar"].Panel(6, 2);
    // Checked with no run of the event loop in between: a change on the panel is published from
    // within the switch's report.
    ASSERT_FALSE(EventsOf("state").empty());  // published at once
    EXPECT_EQ(EventsOf("state").back().by, "device");
    EXPECT_EQ(EventsOf("state").back().device, "bar");
    EXPECT_EQ(EventsOf("state").back().values[u"routes"][5].toInt(), 2);
    EXPECT_EQ(Current("bar", 6), 2);
    // Nobody holds a lock on output 6, so the guard leaves the change alone and sends nothing.
    EXPECT_TRUE(switches_["bar"].received.empty());
}

TEST_F(SiteHubTest, ARecallSendsOnlyWhatDiffersWithTheDevicesSideBySide) {
    // Only hall's output 1 and bar's output 5 leave input 1 here, so the scene holds hall 1 on 2,
    // bar 5 on 3, and hall 2, hall 3 and bar 6 on 1.
    ASSERT_TRUE(Route(alice, "hall", 2, 1).ok());
    ASSERT_TRUE(Route(alice, "bar", 3, 5).ok());
    ASSERT_TRUE(
        hub_->SaveSceneFromCurrent(alice, "show", {{"hall", {1, 2, 3}}, {"bar", {5, 6}}}).ok());
    EXPECT_TRUE(hub_->Model().SceneActive("show"));
    // Three of the scene's five routes now differ: hall 1, hall 3 and bar 5. Hall 2 and bar 6 are
    // still as saved and must not be sent.
    switches_["hall"].Panel(1, 8);
    switches_["hall"].Panel(3, 8);
    switches_["bar"].Panel(5, 8);
    EXPECT_FALSE(hub_->Model().SceneActive("show"));
    for (auto& [id, device] : switches_) {
        device.received.clear();
        // With hold set, a switch keeps its answers back until Release, which makes it visible how
        // many commands are on their way at one time.
        device.hold = true;
    }

    std::optional<SiteHub::RecallReport> report;
    // Called directly rather than through Wait, which would run the loop for an answer that can't
    // come until the commands are released.
    hub_->Recall(bob, "show", false, [&report](const SiteHub::RecallReport& r) { report = r; });
    Settle();
    // Both devices carry their first route at once; the hall's second waits for its first.
    EXPECT_EQ(switches_["hall"].received.size(), 1u);
    EXPECT_EQ(switches_["bar"].received.size(), 1u);
    // Hall needs two releases, one for each command, and bar one; the further rounds find nothing
    // held. Settle lets the hub send the next command before the next release.
    for (int k = 0; k < 3; ++k) {
        switches_["hall"].Release();
        switches_["bar"].Release();
        Settle();
    }
    ASSERT_TRUE(RunUntil([&report] { return report.has_value(); }));
    EXPECT_TRUE(report->result.ok()) << report->result.text;
    // The report lists the three routes that were sent, not the five of the scene.
    ASSERT_EQ(report->routes.size(), 3u);
    for (const auto& outcome : report->routes) {
        EXPECT_TRUE(outcome.result.ok()) << outcome.route.device << outcome.route.output;
    }
    EXPECT_EQ(switches_["hall"].received.size(), 2u);
    EXPECT_EQ(switches_["bar"].received.size(), 1u);
    EXPECT_TRUE(hub_->Model().SceneActive("show"));
    ASSERT_FALSE(EventsOf("scenes").empty());
    EXPECT_TRUE(EventsOf("scenes").back().values[u"active"].toBool());

    // A lock of another is refused for its route, and the rest still goes.
    switches_["hall"].hold = switches_["bar"].hold = false;
    switches_["hall"].Panel(1, 7);
    // Moved before the lock is taken. The other way round, the guard would put the output back and
    // the recall would find no difference there.
    switches_["bar"].Panel(6, 7);
    ASSERT_TRUE(hub_->Lock(alice, "bar", 6).ok());
    const auto partial = Wait([&](auto done) { hub_->Recall(bob, "show", false, done); });
    // One refused route is enough to make the whole result Locked, though hall's route succeeded.
    // The report lists both, so a caller can tell which one failed.
    EXPECT_EQ(partial.result.error, HubError::Locked);
    ASSERT_EQ(partial.routes.size(), 2u);
    EXPECT_EQ(Current("hall", 1), 2);
    EXPECT_EQ(Wait([&](auto done) { hub_->Recall(bob, "gone", false, done); }).result.error,
              HubError::NotFound);
}

TEST_F(SiteHubTest, UndoOfTheLastThreeChangesRestoresTheRoutes) {
    ASSERT_TRUE(Route(alice, "hall", 2, 1).ok());
    ASSERT_TRUE(Route(alice, "hall", 3, 2).ok());
    ASSERT_TRUE(Route(bob, "bar", 4, 3).ok());
    ASSERT_TRUE(Route(alice, "bar", 5, 4).ok());
    // Only the first label is given; the other seven are empty and count as no change. Otherwise
    // the undo of three below would not reach as far as the routes.
    ASSERT_TRUE(
        hub_->SetLabels(alice, "hall", std::array<std::string, 8>{"Apple TV"}, std::nullopt).ok());

    // Alice's own: the label, bar's output 4 and hall's output 2; bob's route stays.
    const auto mine = Wait([&](auto done) { hub_->Undo(alice, 3, false, done); });
    // Alice made four changes: hall 1, hall 2, bar 4 and the label. The newest three are taken
    // back, so hall 1 stays on input 2.
    EXPECT_TRUE(mine.result.ok()) << mine.result.text;
    EXPECT_EQ(Current("bar", 4), 1);
    EXPECT_EQ(Current("hall", 2), 1);
    EXPECT_EQ(Current("hall", 1), 2);
    EXPECT_EQ(Current("bar", 3), 4);
    EXPECT_EQ(hub_->Model().Label("hall", PortKind::Input, 1), "Input 1");
    // The switch is asked as well as the model: an undone route has to be sent to the device, not
    // just noted.
    EXPECT_EQ(switches_["bar"].routes[3], 1);
    ASSERT_GE(EventsOf("labels").size(), 2u);

    // For the whole site, two changes are left that have not been undone: alice's hall 1 and bob's
    // bar 3. Neither the undone changes nor the undos themselves use up the count, or these two
    // would not both be reached.
    const auto site = Wait([&](auto done) { hub_->Undo(root, 2, true, done); });
    EXPECT_TRUE(site.result.ok()) << site.result.text;
    EXPECT_EQ(Current("bar", 3), 1);
    EXPECT_EQ(Current("hall", 1), 1);
    EXPECT_EQ(Wait([&](auto done) { hub_->Undo(bob, 0, false, done); }).result.error,
              HubError::BadInput);
}

TEST_F(SiteHubTest, DeviceOutcomesMapToTheirErrors) {
    struct Case {
        FakeSwitch::Answer answer;
        HubError error;
        // The key under which the hub counts this outcome in Counters().commands.
        const char* result;
    };
    const Case cases[] = {
        {FakeSwitch::Answer::Refuse, HubError::Failed, "failed"},
        {FakeSwitch::Answer::Unconfirmed, HubError::Timeout, "timeout"},
        {FakeSwitch::Answer::Confirm, HubError::None, "ok"},
    };
    for (const Case& c : cases) {
        switches_["hall"].answer = c.answer;
        // The same route each time, so the switch's answer is the one thing that differs between
        // the cases.
        const HubResult result = Route(alice, "hall", 6, 6);
        EXPECT_EQ(result.error, c.error) << c.result;
        EXPECT_EQ(hub_->Counters("hall").commands.at(c.result), 1u) << c.result;
    }
    const auto history = hub_->Model().History({});
    ASSERT_EQ(history.size(), 3u);
    EXPECT_FALSE(history[0].ok);  // the device's refusal is kept too
    EXPECT_FALSE(history[1].ok);
    EXPECT_TRUE(history[2].ok);
    // Checked before the bad requests below, so the three are the commands that reached the
    // device, including the unconfirmed one.
    EXPECT_EQ(hub_->CommandCount(), 3u);
    EXPECT_EQ(hub_->CommandSecondsCounts().back(), 3u);

    EXPECT_EQ(Route(alice, "attic", 1, 1).error, HubError::NotFound);
    EXPECT_EQ(Route(alice, "hall", 9, 1).error, HubError::BadInput);
    EXPECT_EQ(Route(alice, "hall", 1, -1).error, HubError::BadInput);
    // A label of 33 characters is too long. The call is refused as a whole, before the device or
    // the site sees it.
    EXPECT_EQ(hub_->SetLabels(alice, "hall", std::nullopt,
                              std::array<std::string, 8>{std::string(33, 'x')})
                  .error,
              HubError::BadInput);
    EXPECT_EQ(hub_->SetDisplayName(alice, "attic", "x").error, HubError::NotFound);
    EXPECT_EQ(hub_->DeleteScene(alice, "none").error, HubError::NotFound);
    // An unknown device gives an empty object rather than an error; the reload test uses the same
    // sign to spot a device that is gone.
    EXPECT_TRUE(hub_->DeviceJson("attic").isEmpty());
}

// EDID, the device's name, restart and the rest are in the history with what they sent and how
// the device answered; undo never sends them again, and a read records nothing.
TEST_F(SiteHubTest, DeviceCommandsAreRecordedButNeverUndone) {
    // Does for any DeviceCommand what Route does for a route: sends it to hall as alice and waits
    // for the answer.
    const auto execute = [&](const DeviceCommand& command) {
        std::optional<HubResult> result;
        hub_->Execute(alice, "hall", command, [&result](const HubResult& r) { result = r; });
        EXPECT_TRUE(RunUntil([&result] { return result.has_value(); }));
        return result.value_or(HubResult{HubError::Failed, "no answer"});
    };
    using Kind = DeviceCommand::Kind;
    ASSERT_TRUE(execute({.kind = Kind::Edid, .input = 3, .mode = 2, .options = 1}).ok());
    switches_["hall"].answer = FakeSwitch::Answer::Refuse;
    EXPECT_EQ(execute({.kind = Kind::Reset}).error, HubError::Failed);
    switches_["hall"].answer = FakeSwitch::Answer::Confirm;
    // Succeeds like the EDID command but must leave no entry, so the history below has two entries
    // after three commands.
    ASSERT_TRUE(execute({.kind = Kind::ReadState}).ok());

    const auto history = hub_->Model().History({});
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(ChangeWhat(history[0]), "edid input 3");
    EXPECT_EQ(history[0].after, "mode 2 options 1");
    EXPECT_EQ(history[0].by, alice.user);
    EXPECT_TRUE(history[0].ok);
    EXPECT_EQ(ChangeWhat(history[1]), "restart");
    EXPECT_FALSE(history[1].ok);
    EXPECT_FALSE(EventsOf("history").empty());

    // A count of 1 is valid in itself; the refusal comes from there being nothing of alice's that
    // can be undone. The history also stays at two, so the failed undo leaves no entry.
    const auto undo = Wait([&](auto done) { hub_->Undo(alice, 1, false, done); });
    EXPECT_EQ(undo.result.error, HubError::BadInput) << undo.result.text;
    EXPECT_EQ(hub_->Model().History({}).size(), 2u);
}

TEST_F(SiteHubTest, ALostDeviceAnswersItsQueueAndRefusesAtOnceWhileOffline) {
    FakeSwitch& hall = switches_["hall"];
    // Keeps the first command unanswered, so that one is on its way and two are queued when the
    // device is lost.
    hall.hold = true;
    std::vector<HubResult> results;
    for (int output = 1; output <= 3; ++output) {
        hub_->Route(alice, "hall", 5, output, false,
                    [&results](const HubResult& r) { results.push_back(r); });
    }
    Settle();
    ASSERT_EQ(hall.received.size(), 1u);  // one at a time
    hall.Vanish("the device does not answer");
    ASSERT_TRUE(RunUntil([&results] { return results.size() == 3; }));
    // The one on its way may have taken effect: no confirmation; the others were not sent.
    EXPECT_EQ(results[0].error, HubError::Timeout);
    EXPECT_EQ(results[1].error, HubError::Offline);
    EXPECT_EQ(results[2].error, HubError::Offline);
    EXPECT_NE(results[1].text.find("offline"), std::string::npos) << results[1].text;
    EXPECT_FALSE(hub_->IsOnline("hall"));
    EXPECT_FALSE(hub_->DeviceJson("hall")[u"online"].toBool());
    ASSERT_FALSE(EventsOf("availability").empty());
    EXPECT_FALSE(EventsOf("availability").back().values[u"online"].toBool());

    EXPECT_EQ(Route(alice, "hall", 5, 1).error, HubError::Offline);
    // Still the one command from before the loss: the refused route was not sent.
    EXPECT_EQ(hall.received.size(), 1u);
    // The two queued commands and the one refused while offline make three; the one on its way
    // counts as a timeout instead.
    EXPECT_EQ(hub_->Counters("hall").commands.at("offline"), 3u);
}

TEST_F(SiteHubTest, AFirmwareUpdateTakesThePortAndGivesItBackForAFreshRead) {
    FakeSwitch& hall = switches_["hall"];
    hall.hold = true;
    std::optional<HubResult> waiting;
    hub_->Route(alice, "hall", 4, 1, false, [&waiting](const HubResult& r) { waiting = r; });
    Settle();
    SiteDevice* device = hub_->Device("hall");
    device->HandOver();
    // The link must be gone by the time HandOver returns, with no run of the event loop, because
    // the loader opens the same port next.
    EXPECT_EQ(hall.link, nullptr) << "the port stays open";
    ASSERT_TRUE(RunUntil([&waiting] { return waiting.has_value(); }));
    EXPECT_NE(waiting->text.find("firmware update took the port"), std::string::npos)
        << waiting->text;
    EXPECT_FALSE(hub_->IsOnline("hall"));
    ASSERT_FALSE(EventsOf("availability").empty());
    EXPECT_FALSE(EventsOf("availability").back().values[u"online"].toBool());

    // Refused while it lasts, with a text that says why; nothing reaches the device, and no
    // new open takes the port from the loader.
    const HubResult refused = Route(alice, "hall", 4, 1);
    // Locked, not Offline, although the device shows as offline: this tells a user that the device
    // is busy and not lost.
    EXPECT_EQ(refused.error, HubError::Locked);
    EXPECT_NE(refused.text.find("firmware is being updated"), std::string::npos) << refused.text;
    const int opens = hall.opens;
    Settle();
    EXPECT_EQ(hall.opens, opens);
    EXPECT_EQ(hall.received.size(), 1u);

    // The new firmware starts with other routes: given back, the state is read anew.
    hall.hold = false;
    // Output 2, changed while no link is open, so no report of it can reach the hub. Only a fresh
    // read after TakeBack can find the 7.
    hall.routes[1] = 7;
    device->TakeBack();
    ASSERT_TRUE(RunUntil([this] { return hub_->IsOnline("hall"); }));
    EXPECT_EQ(hall.opens, opens + 1);
    EXPECT_EQ(Current("hall", 2), 7);
    EXPECT_TRUE(Route(alice, "hall", 4, 1).ok());
}

TEST_F(SiteHubTest, CommandsWaitForTheFirstOpenAndAStopAnswersThem) {
    // Set before the reload, since the link may open as soon as the factory has made it.
    switches_["late"].holdOpen = true;
    hub_->Reload(Settings({Config("hall"), Config("bar"), Config("late")}));
    std::vector<HubResult> results;
    for (int output = 1; output <= 2; ++output) {
        hub_->Route(alice, "late", 2, output, false,
                    [&results](const HubResult& r) { results.push_back(r); });
    }
    Settle();
    EXPECT_TRUE(results.empty());  // neither refused nor sent: the first open has not ended
    EXPECT_TRUE(switches_["late"].received.empty());
    switches_["late"].OpenNow();
    ASSERT_TRUE(RunUntil([&results] { return results.size() == 2; }));
    EXPECT_TRUE(results[0].ok() && results[1].ok());

    switches_["hall"].hold = true;
    results.clear();
    hub_->Route(alice, "hall", 2, 1, false,
                [&results](const HubResult& r) { results.push_back(r); });
    hub_->Route(alice, "hall", 2, 2, false,
                [&results](const HubResult& r) { results.push_back(r); });
    // Lets the first route leave for the switch. The stop then meets one command on its way and
    // one still waiting, and the two get different answers.
    Settle();
    hub_->Stop();
    // The answers still come through the event loop after Stop has returned, so callers are not
    // left waiting.
    ASSERT_TRUE(RunUntil([&results] { return results.size() == 2; }));
    EXPECT_EQ(results[0].error, HubError::Timeout);
    EXPECT_NE(results[0].text.find("whether it took effect is unknown"), std::string::npos);
    EXPECT_EQ(results[1].error, HubError::Offline);
    EXPECT_NE(results[1].text.find("send it again"), std::string::npos);
}

TEST_F(SiteHubTest, AReloadKeepsTheLinksOfUnchangedDevices) {
    ASSERT_TRUE(
        hub_->SetLabels(alice, "bar", std::nullopt, std::array<std::string, 8>{"Bar TV"}).ok());
    DeviceConfig hall = Config("hall");
    // The link stays the same, so the open connection must be kept while the new configuration
    // takes effect; the checks on opens and on Config() below cover both halves.
    hall.commands = CommandSet{0};  // its command list alone changes
    // Three cases in one reload: hall keeps its link, bar keeps its id but moves to another link,
    // and new is added.
    hub_->Reload(Settings({hall, Config("bar", "fake:bar2"), Config("new")}));
    ASSERT_TRUE(RunUntil([this] { return hub_->IsOnline("new") && hub_->IsOnline("bar"); }));
    EXPECT_EQ(switches_["hall"].opens, 1);
    EXPECT_EQ(switches_["bar2"].opens, 1);      // the new link
    EXPECT_EQ(switches_["bar"].link, nullptr);  // the old one closed
    EXPECT_EQ(hub_->Device("hall")->Config().commands, CommandSet{0});
    EXPECT_EQ(hub_->DeviceIds(), (std::vector<std::string>{"hall", "bar", "new"}));
    // Labels belong to the device's id, not to its link, so bar's survive the move.
    EXPECT_EQ(hub_->Model().Label("bar", PortKind::Output, 1), "Bar TV");  // the site's own

    // Whoever looks at the site while a reload stops devices finds it whole.
    std::vector<std::string> seen;
    const auto look =
        QObject::connect(&hub_->Events(), &HubEvents::Published, [this, &seen](const HubEvent& e) {
            // Asks about each listed device from inside the event handler, while the reload is
            // halfway. The list of ids and the lookups must agree at that moment.
            for (const std::string& id : hub_->DeviceIds()) {
                seen.push_back(e.type + " " + id + (hub_->IsOnline(id) ? " on" : " off") +
                               (hub_->DeviceJson(id).isEmpty() ? " none" : ""));
            }
        });
    hub_->Reload(Settings({hall}));  // a kept device before the removed ones
    // The handler writes to the local list, so it must be gone before the test ends: the route
    // below and the hub's stop publish more events.
    QObject::disconnect(look);
    EXPECT_FALSE(seen.empty());
    EXPECT_EQ(hub_->Device("bar"), nullptr);
    EXPECT_EQ(switches_["bar2"].link, nullptr);
    EXPECT_EQ(switches_["new"].link, nullptr);
    EXPECT_EQ(Route(alice, "new", 1, 1).error, HubError::NotFound);
    EXPECT_TRUE(Route(alice, "hall", 3, 1).ok());
    // Still the first open, after two reloads.
    EXPECT_EQ(switches_["hall"].opens, 1);
}

TEST_F(SiteHubTest, DeviceJsonHoldsTheStateAndWhatTheSiteKnows) {
    ASSERT_TRUE(hub_->SetDisplayName(alice, "hall", "Main hall").ok());
    ASSERT_TRUE(hub_->SetTags(alice, "hall", {"Hall", "R1"}).ok());
    const QJsonObject json = hub_->DeviceJson("hall");
    EXPECT_EQ(json[u"id"].toString(), QStringLiteral("hall"));
    EXPECT_TRUE(json[u"online"].toBool());
    EXPECT_EQ(json[u"name"].toString(), QStringLiteral("Fake"));  // the device's own
    EXPECT_EQ(json[u"display_name"].toString(), QStringLiteral("Main hall"));
    EXPECT_EQ(json[u"routes"].toArray().size(), 8);
    EXPECT_EQ(json[u"labels"][u"inputs"][7].toString(), QStringLiteral("Input 8"));
    EXPECT_EQ(json[u"labels"][u"outputs"][0].toString(), QStringLiteral("Output 1"));
    EXPECT_EQ(json[u"locks"].toArray().size(), 8);
    EXPECT_EQ(json[u"tags"][u"rack"].toString(), QStringLiteral("R1"));
    const auto tags = EventsOf("tags");
    // The display name and the tags together make two events of this type, and the last one
    // carries the tags as a whole.
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_EQ(tags.back().values[u"tags"][u"room"].toString(), QStringLiteral("Hall"));
    EXPECT_EQ(tags.back().ToJson()[u"type"].toString(), QStringLiteral("tags"));
    EXPECT_EQ(tags.back().ToJson()[u"seq"].toInteger(), tags.back().seq);
}

TEST_F(SiteHubTest, AChangeTheDatabaseDidNotTakeIsAStorageErrorAndChangesNothing) {
    {
        // Another process holds the file's write lock for longer than the hub waits.
        QSqlDatabase blocker =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("blocker"));
        blocker.setDatabaseName(QString::fromStdString(dir_.Path("site.db")));
        ASSERT_TRUE(blocker.open());
        QSqlQuery lock(blocker);
        ASSERT_TRUE(lock.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        // From here on, an event could only come from the refused change.
        events_.clear();
        const HubResult refused = hub_->SetDisplayName(alice, "hall", "Main hall");
        EXPECT_EQ(refused.error, HubError::Storage) << refused.text;
        EXPECT_FALSE(refused.text.empty());
        // With no display name stored, the model gives the id. The new name must not show up in
        // memory when the file didn't take it.
        EXPECT_EQ(hub_->Model().DisplayName("hall"), "hall");
        EXPECT_TRUE(events_.empty());
        ASSERT_TRUE(lock.exec(QStringLiteral("ROLLBACK")));
        blocker.close();
    }
    // Qt wants the connection's database and query objects gone before it is removed, hence the
    // block above.
    QSqlDatabase::removeDatabase(QStringLiteral("blocker"));
    // The same change works once the lock is gone: a failed write doesn't leave the hub's
    // connection stuck.
    EXPECT_TRUE(hub_->SetDisplayName(alice, "hall", "Main hall").ok());
}

TEST(HubEventsTest, SinceGivesWhatWasMissedOrNothingWhenItIsGone) {
    // Keeps the last three events. Five are published, so 3, 4 and 5 remain.
    HubEvents events(3);
    for (int k = 0; k < 5; ++k) {
        // The 0 is a placeholder: Publish gives the numbers itself, from 1 up.
        events.Publish({0, "state", "hall", {}, "alice"});
    }
    EXPECT_EQ(events.LastSeq(), 5);
    const auto missed = events.Since(3);
    ASSERT_TRUE(missed);
    ASSERT_EQ(missed->size(), 2u);
    EXPECT_EQ(missed->front().seq, 4);
    EXPECT_TRUE(events.Since(2));  // 3, 4 and 5 are all kept
    // Nothing missed is an empty list, while a gap that can't be filled is no value at all. A
    // caller must keep the two apart, as only the second calls for a full read.
    EXPECT_TRUE(events.Since(5)->empty());
    EXPECT_FALSE(events.Since(1));  // 2 is gone
    EXPECT_FALSE(events.Since(9));  // a seq of an earlier run
}

}  // namespace
