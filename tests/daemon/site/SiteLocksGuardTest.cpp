/*
 * Tests the locks on outputs and the guard that defends them. CheckRoute says beforehand whether
 * an actor may set a route, RouteDone records what the device answered, and ReportRoutes compares
 * what a device shows with what the model knows. When a locked output has moved, the report
 * returns the route that puts it back; sending it and recording the result is left to the caller.
 * Locks, current routes and history all live in the one model, so the order of the calls within a
 * test matters.
 */
#include <gtest/gtest.h>

#include "tests/daemon/site/SiteFixture.h"

namespace {

class SiteLocksGuard : public ::testing::Test, public SiteFixture {};

TEST_F(SiteLocksGuard, ALockRefusesOthersByNameUnlessAnAdminForces) {
    ASSERT_EQ(model.SetLabel(alice, "hall", PortKind::Output, 6, "Projector left"), "");
    ASSERT_EQ(model.Lock(alice, "hall", 6), "");
    // Output 6 is at index 5. Hall has not reported any route yet, so the lock has no input to
    // hold and its last field is empty.
    EXPECT_EQ(model.Device("hall")->locks[5], (OutputLock{"alice", now, std::nullopt}));

    const std::string refusal = "Projector left of hall is locked by alice.";
    const Route route{"hall", 6, 2};
    EXPECT_EQ(model.CheckRoute(alice, route, false), "");
    EXPECT_EQ(model.CheckRoute(bob, route, false), refusal);
    EXPECT_EQ(model.CheckRoute(bob, route, true), refusal);  // only an admin forces
    // Being an admin is not enough without the force flag, just as the flag is not enough without
    // being an admin.
    EXPECT_EQ(model.CheckRoute(root, route, false), refusal);
    EXPECT_EQ(model.CheckRoute(root, route, true), "");
    // The lock covers one output of one device: output 5 of hall and output 6 of bar stay free.
    EXPECT_EQ(model.CheckRoute(bob, {"hall", 5, 2}, false), "");
    EXPECT_EQ(model.CheckRoute(bob, {"bar", 6, 2}, false), "");
    // Output 6 is locked, yet the answer is about the input: the numbers are checked before the
    // lock.
    EXPECT_EQ(model.CheckRoute(bob, {"hall", 6, 9}, false),
              "Inputs and outputs are numbered 1 to 8.");

    // Even an admin cannot lock without a name, because the owner's name is what later decides who
    // may route.
    EXPECT_EQ(model.Lock({"", "http", "", true}, "hall", 5), "A lock needs an owner.");
    EXPECT_EQ(model.Lock(bob, "hall", 6), refusal);
    EXPECT_EQ(model.Unlock(bob, "hall", 6), refusal);
    now += 1000;
    // Taking over replaces the owner and the start time in one step, so the history shows a single
    // entry from alice to root with no unlock between them.
    ASSERT_EQ(model.Lock(root, "hall", 6), "");  // an admin takes it over
    EXPECT_EQ(model.Device("hall")->locks[5]->owner, "root");
    EXPECT_EQ(model.Device("hall")->locks[5]->since, now);
    ASSERT_EQ(model.Unlock(root, "hall", 6), "");
    EXPECT_EQ(model.CheckRoute(bob, route, false), "");

    const auto& history = model.State().history;
    // Label, lock, takeover and unlock make four; the refused attempts leave no entry.
    ASSERT_EQ(history.size(), 4u);
    EXPECT_EQ(ChangeWhat(history[2]), "lock output 6");
    EXPECT_EQ(history[2].before, "alice");
    EXPECT_EQ(history[2].after, "root");
    EXPECT_EQ(history[3].after, "");
}

TEST_F(SiteLocksGuard, ARouteIsCurrentOnlyOnceTheDeviceConfirmedIt) {
    Report("hall", {1, 2, 3, 4, 5, 6, 7, 8});
    ASSERT_EQ(model.RouteDone(bob, {"hall", 1, 4}, false, "no answer"), "");
    // The failed attempt goes into the history, but the output stays on input 1, since that is
    // what the device still shows.
    EXPECT_EQ(model.Device("hall")->routes[0], 1);
    ASSERT_EQ(model.RouteDone(bob, {"hall", 1, 4}, true, "OK"), "");
    EXPECT_EQ(model.Device("hall")->routes[0], 4);

    const auto& history = model.State().history;
    ASSERT_EQ(history.size(), 2u);  // the first report is no change
    EXPECT_FALSE(history[0].ok);
    EXPECT_EQ(history[0].outcome, "no answer");
    EXPECT_EQ((std::vector<std::string>{history[1].by, history[1].via, history[1].before,
                                        history[1].after}),
              (std::vector<std::string>{"bob", "mqtt", "1", "4"}));
    EXPECT_TRUE(history[1].ok);
}

TEST_F(SiteLocksGuard, TheGuardSetsBackALockedOutputChangedElsewhere) {
    Report("hall", {1, 2, 3, 4, 5, 6, 7, 8});
    ASSERT_EQ(model.Lock(alice, "hall", 2), "");
    ASSERT_EQ(model.Lock(alice, "hall", 8), "");

    // The front panel moves outputs 1 (free), 2 and 8 (locked).
    const std::vector<Route> setBack = Report("hall", {5, 5, 3, 4, 5, 6, 7, 1});
    // Only the locked outputs come back, each with the input it had when it was locked. Output 1
    // is free and keeps input 5.
    EXPECT_EQ(setBack, (std::vector<Route>{{"hall", 2, 2}, {"hall", 8, 8}}));
    EXPECT_EQ(model.Device("hall")->routes[1], 5);  // what the device shows until set back
    const auto& history = model.State().history;
    // Two locks and three moved outputs make five entries, so index 3 is the change of output 2,
    // right after that of output 1.
    ASSERT_EQ(history.size(), 5u);
    EXPECT_EQ(history[3].via, "device");
    EXPECT_EQ(ChangeWhat(history[3]), "route output 2");
    EXPECT_EQ(history[3].before + ">" + history[3].after, "2>5");

    // The caller sends the set-backs; the guard needs no check and records them.
    for (const Route& route : setBack) {
        EXPECT_EQ(model.CheckRoute(GuardActor(), route, true), "");
        ASSERT_EQ(model.RouteDone(GuardActor(), route, true, "OK"), "");
    }
    // `history` refers to the model's own list, so it also shows entries added after it was taken.
    EXPECT_EQ(history.back().by, "guard");
    // The confirmed set-backs already put 2 and 8 into the model, so this report brings nothing
    // new.
    EXPECT_TRUE(Report("hall", {5, 2, 3, 4, 5, 6, 7, 8}).empty());
    // A poll that sees the same again is no change.
    const std::size_t entries = history.size();
    EXPECT_TRUE(Report("hall", {5, 2, 3, 4, 5, 6, 7, 8}).empty());
    EXPECT_EQ(history.size(), entries);

    // The owner's own route and an admin's forced one are what the lock holds from then on.
    ASSERT_EQ(model.RouteDone(alice, {"hall", 2, 7}, true, "OK"), "");
    ASSERT_EQ(model.RouteDone(root, {"hall", 8, 1}, true, "OK"), "");
    EXPECT_TRUE(Report("hall", {5, 7, 3, 4, 5, 6, 7, 1}).empty());
}

TEST_F(SiteLocksGuard, ALockTakenBeforeAnyReportHoldsTheFirstRouteSeen) {
    // Bar has reported nothing, so the lock starts without an input. The first report supplies 3,
    // and the second, showing 4, is answered with a route back to 3.
    ASSERT_EQ(model.Lock(alice, "bar", 1), "");
    EXPECT_TRUE(Report("bar", {3, 1, 1, 1, 1, 1, 1, 1}).empty());
    EXPECT_EQ(Report("bar", {4, 1, 1, 1, 1, 1, 1, 1}), (std::vector<Route>{{"bar", 1, 3}}));
}

TEST_F(SiteLocksGuard, AReportThatCannotBeStoredSaysSoAndIsSeenAgainNextPoll) {
    Report("hall", {1, 2, 3, 4, 5, 6, 7, 8});
    ASSERT_EQ(model.Lock(alice, "hall", 1), "");
    journal.failWith = "disk full";
    // Called directly, because the fixture's Report expects that no error comes back.
    const SiteModel::RouteReport failed = model.ReportRoutes("hall", {4, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(failed.error, "disk full");
    // The model keeps the old input when the write fails. The same report therefore still differs
    // the next time, and the guard gets another chance to act; had 4 been taken over, the move
    // would go unnoticed.
    EXPECT_EQ(model.Device("hall")->routes[0], 1);
    journal.failWith.clear();
    EXPECT_EQ(Report("hall", {4, 2, 3, 4, 5, 6, 7, 8}), (std::vector<Route>{{"hall", 1, 1}}));
    EXPECT_EQ(model.ReportRoutes("attic", {}).error, "No device attic in this site.");
}

}  // namespace
