/*
 * Exercises the change history of a site model and the undo that is planned from it. Changes are
 * made through the model, then read back with History or reversed with PlanUndo. An undo has two
 * halves: PlanUndo sets labels back itself and returns the routes to send, and the test then
 * reports each route's result through RouteDone, together with the entry it undoes. The retention
 * test builds its own model with small limits, while the others share the fixture's clock, journal
 * and model.
 */
#include <gtest/gtest.h>

#include "tests/daemon/site/SiteFixture.h"

namespace {

class SiteHistory : public ::testing::Test, public SiteFixture {
protected:
    // Output k of hall starts on input k, so each route has a known value to go back to. Nothing
    // is reported for bar, which leaves its routes unknown; the test of unknown routes depends on
    // that.
    void SetUp() override { Report("hall", {1, 2, 3, 4, 5, 6, 7, 8}); }

    void Routed(const Actor& actor, int output, int input) {
        // Moving the clock first gives each routed entry a time of its own.
        now += 1000;
        ASSERT_EQ(model.RouteDone(actor, {"hall", output, input}, true, "OK"), "");
    }
    // Sends the plan's routes as a caller would, each confirmed.
    void Send(const SiteModel::UndoPlan& plan) {
        // The undoes value ties the confirmation to the entry it sets back. The results are
        // recorded as alice's even when bob planned the undo, yet they do not count as new changes
        // of hers to undo.
        for (const auto& write : plan.writes) {
            ASSERT_EQ(model.RouteDone(alice, write.route, true, "OK", write.undoes), "");
        }
    }
    std::vector<int> Routes() const {
        std::vector<int> inputs;
        for (const auto& input : model.Device("hall")->routes) {
            // An unknown route shows as 0, which is no valid input number.
            inputs.push_back(input.value_or(0));
        }
        return inputs;
    }
};

TEST_F(SiteHistory, EveryChangeIsKeptWithWhoWhenWhereAndBeforeAfter) {
    Routed(alice, 3, 7);
    now += 1000;
    ASSERT_EQ(model.SetTags(bob, "bar", {"Bar", ""}), "");
    // A route that the device did not confirm still makes an entry, with ok false, so the history
    // has three.
    ASSERT_EQ(model.RouteDone(bob, {"hall", 4, 1}, false, "no confirmation in time"), "");

    const std::vector<Change> all = model.History({});
    ASSERT_EQ(all.size(), 3u);
    const Change& first = all[0];
    EXPECT_EQ((std::vector<std::string>{first.by, first.via, first.address, first.device,
                                        ChangeWhat(first), first.before, first.after}),
              (std::vector<std::string>{"alice", "http", "127.0.0.1", "hall", "route output 3", "3",
                                        "7"}));
    // The clock moved once more after the first entry, for the tags, hence 1000 ms back.
    EXPECT_EQ(first.time, now - 1000);
    EXPECT_EQ(all[1].after, R"({"rack":"","room":"Bar"})");
    EXPECT_FALSE(all[2].ok);
    EXPECT_LT(all[0].id, all[1].id);

    EXPECT_EQ(model.History({"bar", 0, 0}).size(), 1u);
    // The second field is the earliest time and includes it: the tags and the failed route were
    // both made at `now`, which gives 2. A zero there, or in the third field, sets no limit.
    EXPECT_EQ(model.History({"", now, 0}).size(), 2u);
    // The third field limits the count and keeps the newest entries, not the first ones.
    const std::vector<Change> newest = model.History({"", 0, 1});
    ASSERT_EQ(newest.size(), 1u);
    EXPECT_EQ(newest[0].id, all[2].id);
}

TEST_F(SiteHistory, UndoSetsBackAUsersLastChangesThenTheOnesBefore) {
    Routed(bob, 1, 4);
    Routed(alice, 2, 5);
    Routed(bob, 1, 6);
    ASSERT_EQ(model.SetLabel(bob, "hall", PortKind::Input, 3, "Camera"), "");
    Routed(bob, 3, 1);
    // Output 1 went 1, 4, 6, output 2 went 2, 5 and output 3 went 3, 1.
    ASSERT_EQ(Routes(), (std::vector<int>{6, 5, 1, 4, 5, 6, 7, 8}));

    // Bob's last three: a route of output 3, the label, the second route of output 1.
    const SiteModel::UndoPlan plan = model.PlanUndo(bob, 3, false);
    EXPECT_EQ(plan.error, "");
    // The label needs no device, so PlanUndo has already set it back; the two routes wait for the
    // caller to send them.
    EXPECT_EQ(plan.applied, 1u);
    EXPECT_EQ(model.Label("hall", PortKind::Input, 3), "Input 3");
    ASSERT_EQ(plan.writes.size(), 2u);
    // Each route goes to the value before the undone change: output 1 back from 6 to 4, not to its
    // first input 1.
    EXPECT_EQ(plan.writes[0].route, (Route{"hall", 1, 4}));
    EXPECT_EQ(plan.writes[1].route, (Route{"hall", 3, 3}));
    Send(plan);
    EXPECT_EQ(Routes(), (std::vector<int>{4, 5, 3, 4, 5, 6, 7, 8}));

    // Again: what was set back stays set back, the undo's own changes are passed over.
    const SiteModel::UndoPlan again = model.PlanUndo(bob, 1, false);
    // Bob's oldest change, output 1 from 1 to 4, is the one left, so the output returns to 1.
    ASSERT_EQ(again.writes.size(), 1u);
    EXPECT_EQ(again.writes[0].route, (Route{"hall", 1, 1}));
    Send(again);
    EXPECT_EQ(model.PlanUndo(bob, 5, false).error, "Nothing of bob to undo.");

    // The site's last change is alice's.
    const SiteModel::UndoPlan site = model.PlanUndo(bob, 1, true);
    // With the last argument true the changes of all users count, so bob's request undoes alice's
    // route of output 2 from 2 to 5.
    ASSERT_EQ(site.writes.size(), 1u);
    EXPECT_EQ(site.writes[0].route, (Route{"hall", 2, 2}));
}

TEST_F(SiteHistory, AnUndoThatFailsOnTheDeviceCanBeTriedAgain) {
    Routed(bob, 1, 4);
    SiteModel::UndoPlan plan = model.PlanUndo(bob, 1, false);
    ASSERT_EQ(plan.writes.size(), 1u);
    // A failed result leaves the original entry open to undo, so the second plan holds the same
    // route again.
    ASSERT_EQ(model.RouteDone(bob, plan.writes[0].route, false, "no answer", plan.writes[0].undoes),
              "");
    plan = model.PlanUndo(bob, 1, false);
    ASSERT_EQ(plan.writes.size(), 1u);
    EXPECT_EQ(plan.writes[0].route, (Route{"hall", 1, 1}));
}

TEST_F(SiteHistory, UndoRefusesLockedOutputsAndNamesRoutesWithNoKnownBefore) {
    Routed(bob, 1, 4);
    ASSERT_EQ(model.Lock(alice, "hall", 1), "");
    // With no known input before this change there is nothing to route back to, so the plan lists
    // the entry's id under unknown instead of guessing.
    ASSERT_EQ(model.RouteDone(bob, {"bar", 2, 3}, true, "OK"), "");  // bar's routes unknown
    const SiteModel::UndoPlan plan = model.PlanUndo(bob, 2, false);
    EXPECT_TRUE(plan.writes.empty());
    ASSERT_EQ(plan.refused.size(), 1u);
    EXPECT_EQ(plan.refused[0].second, "Output 1 of hall is locked by alice.");
    EXPECT_EQ(plan.unknown, (std::vector<std::int64_t>{model.History({}).back().id}));
    EXPECT_EQ(model.PlanUndo(bob, 0, false).error, "Undo needs a count of at least 1.");
}

TEST_F(SiteHistory, AnUndoThatCannotBeStoredSetsNothingBack) {
    Routed(bob, 1, 4);
    ASSERT_EQ(model.SetLabel(bob, "hall", PortKind::Input, 3, "Camera"), "");
    // Both changes are stored before the journal starts to fail, so only the undo meets the
    // failure. The route is withheld along with the label, although the label alone is set back by
    // the model itself.
    journal.failWith = "disk full";
    const SiteModel::UndoPlan plan = model.PlanUndo(bob, 2, false);
    EXPECT_EQ(plan.error, "disk full");
    EXPECT_TRUE(plan.writes.empty());
    EXPECT_EQ(model.Label("hall", PortKind::Input, 3), "Camera");
}

TEST(SiteRetention, OldAndSurplusEntriesFallOutAsChangesArrive) {
    std::int64_t now = 0;
    TestJournal journal;
    // The last argument limits the history to entries of at most 10,000 ms of age and to 3
    // entries.
    SiteModel model({"hall"}, {}, journal, [&] { return now; }, {10'000, 3});
    const Actor alice{"alice", "http", "", false};
    for (int n = 1; n <= 5; ++n) {
        now += 1000;
        ASSERT_EQ(model.SetLabel(alice, "hall", PortKind::Input, n, "In"), "");
    }
    std::vector<int> kept;
    for (const Change& change : model.History({})) {
        kept.push_back(change.number);
    }
    EXPECT_EQ(kept, (std::vector<int>{3, 4, 5}));
    // Each write names the oldest id that is kept, so the stored history can drop the same entries
    // as the one in memory.
    EXPECT_EQ(journal.writes.back().keepFrom, model.History({}).front().id);

    // The new change arrives at 5000 + 9500 = 14,500 ms, so entries from before 4500 go. The one
    // of 5000 stays, which leaves two entries, below the limit of three.
    now += 9'500;  // the entries of 3 s and 4 s are now older than 10 s
    ASSERT_EQ(model.SetLabel(alice, "hall", PortKind::Input, 6, "In"), "");
    kept.clear();
    for (const Change& change : model.History({})) {
        kept.push_back(change.number);
    }
    EXPECT_EQ(kept, (std::vector<int>{5, 6}));
}

}  // namespace
