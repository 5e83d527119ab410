/*
 * Tests the delay after failed logins, the store of login sessions and the comparison of secrets.
 * Times are passed in as plain milliseconds, so no test has to wait. The throttle counts failures
 * by address and answers with the delay that is left, while the session store finds a session by
 * its id and renews it with each use. Sessions hold a name and role of their own, which Refresh
 * brings in line with the user store.
 */
#include <gtest/gtest.h>

#include <set>

#include "daemon/users/Users.h"
#include "tests/support/TempDir.h"

namespace {

TEST(LoginThrottle, DelayDoublesAfterThreeFailuresUpToThirtySeconds) {
    struct Case {
        int failures;
        std::int64_t sinceLastMs;
        std::int64_t delayMs;
    };
    // From the third failure on the delay is 1000 ms, doubled for each further one: 7 failures
    // give 16,000, and 8 would give 32,000 but stop at 30,000. Time since the last failure is
    // subtracted, so 400 ms after the third leaves 600.
    for (const Case& c : std::vector<Case>{{0, 0, 0},
                                           {1, 0, 0},
                                           {2, 0, 0},
                                           {3, 0, 1000},
                                           {3, 400, 600},
                                           {3, 1000, 0},
                                           {4, 0, 2000},
                                           {5, 0, 4000},
                                           {7, 0, 16000},
                                           {8, 0, 30000},
                                           {100, 0, 30000},
                                           {100, 29999, 1},
                                           {100, 30000, 0}}) {
        LoginThrottle throttle;
        for (int i = 0; i < c.failures; ++i) {
            throttle.Failed("10.0.0.1", 1000 * i);
        }
        // Failures are one second apart and the delay runs from the last one, not from the first.
        const std::int64_t last = 1000 * (c.failures - 1);
        EXPECT_EQ(throttle.DelayMs("10.0.0.1", last + c.sinceLastMs), c.delayMs)
            << c.failures << " failures, " << c.sinceLastMs << " ms after the last";
        // An address without failures has no delay, whatever happens to another.
        EXPECT_EQ(throttle.DelayMs("10.0.0.2", last + c.sinceLastMs), 0);
    }
}

TEST(LoginThrottle, SuccessOrAQuietQuarterHourForgetsTheFailures) {
    LoginThrottle throttle;
    for (int i = 0; i < 5; ++i) {
        throttle.Failed("a", 0);
        throttle.Failed("b", 0);
    }
    // Success clears one address; the five failures of the other still give 4000 ms.
    throttle.Succeeded("a");
    EXPECT_EQ(throttle.DelayMs("a", 0), 0);
    EXPECT_EQ(throttle.DelayMs("b", 0), 4000);
    const std::int64_t quarter = 15 * 60 * 1000;
    EXPECT_EQ(throttle.DelayMs("b", quarter - 1), 0);  // the delay is long over, the count not
    // One millisecond before the quarter hour is over the count still stands at five, so this is
    // the sixth failure and the delay doubles to 8000.
    throttle.Failed("b", quarter - 1);
    EXPECT_EQ(throttle.DelayMs("b", quarter - 1), 8000);
    // Quiet long enough: the next failure is the first again.
    throttle.Failed("b", 3 * quarter);
    // The previous failure was more than a quarter hour earlier, so counting starts at one, which
    // brings no delay. Two more make three, and the delay is back at 1000.
    EXPECT_EQ(throttle.DelayMs("b", 3 * quarter), 0);
    throttle.Failed("b", 3 * quarter);
    throttle.Failed("b", 3 * quarter);
    EXPECT_EQ(throttle.DelayMs("b", 3 * quarter), 1000);
}

TEST(LoginThrottle, ManyAddressesCostBoundedMemoryAndTheBusiestStay) {
    ThrottleLimits limits;
    // Room for just three addresses, so the loop below has to push entries out.
    limits.maxAddresses = 3;
    LoginThrottle throttle(limits);
    for (int i = 0; i < 3; ++i) {
        throttle.Failed("attacker", 10 * i);
    }
    for (int i = 0; i < 1000; ++i) {
        throttle.Failed("10.1." + std::to_string(i / 256) + "." + std::to_string(i % 256), i);
        throttle.Failed("attacker", i);  // still failing, so the most recent
    }
    EXPECT_LE(throttle.Remembered(), 3U);
    // Its last failure was at 999, so the full maximum is still to run.
    EXPECT_EQ(throttle.DelayMs("attacker", 999), 30000);
}

// Half an hour in milliseconds.
constexpr std::int64_t kIdle = 30 * 60 * 1000;

TEST(SessionStore, ASessionHasRandomSecretsAndEndsWhenIdleOrLoggedOut) {
    SessionStore sessions(kIdle);
    const Identity alice{"alice", Role::Admin, false};
    const SessionStore::Session made = sessions.Create(alice, 0);
    EXPECT_GE(made.id.size(), 43U);
    EXPECT_GE(made.csrf.size(), 43U);
    EXPECT_NE(made.id, made.csrf);
    // The same user and the same time each round, so distinct ids cannot come from either of them;
    // insert reports false for a duplicate.
    std::set<std::string> ids{made.id};
    for (int i = 0; i < 100; ++i) {
        EXPECT_TRUE(ids.insert(sessions.Create(alice, 0).id).second);
    }

    struct Step {
        std::int64_t atMs;
        bool found;
    };
    // Each use renews the idle time; a gap longer than it ends the session for good.
    for (const Step& step : std::vector<Step>{
             {kIdle, true}, {2 * kIdle, true}, {3 * kIdle + 1, false}, {3 * kIdle + 2, false}}) {
        // A gap of exactly kIdle is still allowed: the use at kIdle renews the session, so it is
        // found at 2 * kIdle. The next gap is one millisecond too long, and the last step shows
        // that a failed search does not bring the session back.
        const std::optional<SessionStore::Session> found = sessions.Find(made.id, step.atMs);
        ASSERT_EQ(found.has_value(), step.found) << step.atMs;
        if (found) {
            EXPECT_EQ(found->csrf, made.csrf);
            EXPECT_EQ(found->identity.name, "alice");
        }
    }
    const SessionStore::Session other = sessions.Create(alice, 0);
    // The csrf value belongs to the same session but does not find it; only the id does.
    EXPECT_FALSE(sessions.Find(other.csrf, 0));
    EXPECT_FALSE(sessions.Find("", 0));
    sessions.End(other.id);
    EXPECT_FALSE(sessions.Find(other.id, 0));
}

TEST(SessionStore, TheCountIsBoundedAndTheLeastRecentlyUsedGoes) {
    // At most two sessions are kept, so the third has to replace one.
    SessionStore sessions(kIdle, 2);
    const SessionStore::Session a = sessions.Create({"a", Role::Viewer, false}, 0);
    const SessionStore::Session b = sessions.Create({"b", Role::Viewer, false}, 1);
    // This use at 2 is later than b's creation at 1, so b is replaced although a is the older
    // session.
    ASSERT_TRUE(sessions.Find(a.id, 2));  // a used after b
    const SessionStore::Session c = sessions.Create({"c", Role::Viewer, false}, 3);
    EXPECT_EQ(sessions.Count(), 2U);
    EXPECT_TRUE(sessions.Find(a.id, 4));
    EXPECT_FALSE(sessions.Find(b.id, 4));
    EXPECT_TRUE(sessions.Find(c.id, 4));
}

TEST(SessionStore, RefreshEndsSessionsOfRemovedUsersAndTakesNewRoles) {
    TempDir dir;
    UserStore users;
    ASSERT_EQ(users.AddUser(dir.Root(), "alice", Role::Admin, "pw"), "");
    ASSERT_EQ(users.AddUser(dir.Root(), "bob", Role::Admin, "pw"), "");
    SessionStore sessions(kIdle);
    const SessionStore::Session alice = sessions.Create({"alice", Role::Admin, false}, 0);
    const SessionStore::Session bob = sessions.Create({"bob", Role::Admin, false}, 0);
    ASSERT_EQ(users.RemoveUser(dir.Root(), "alice"), "");
    ASSERT_EQ(users.RemoveUser(dir.Root(), "bob"), "");
    // The name returns with a lower role, so bob's session must survive with that role, while
    // alice's has no user left.
    ASSERT_EQ(users.AddUser(dir.Root(), "bob", Role::Viewer, "pw"), "");
    // The sessions were created without the user store, so removing users there does not touch
    // them until this call.
    sessions.Refresh(users);
    EXPECT_FALSE(sessions.Find(alice.id, 0));
    ASSERT_TRUE(sessions.Find(bob.id, 0));
    EXPECT_EQ(sessions.Find(bob.id, 0)->identity.role, Role::Viewer);
}

TEST(SameSecret, ComparesWholeSecrets) {
    EXPECT_TRUE(SameSecret("abc", "abc"));
    EXPECT_TRUE(SameSecret("", ""));
    EXPECT_FALSE(SameSecret("abc", "abd"));
    // A prefix is not a match in either direction, nor is an empty secret against a full one.
    EXPECT_FALSE(SameSecret("abc", "ab"));
    EXPECT_FALSE(SameSecret("ab", "abc"));
    EXPECT_FALSE(SameSecret("abc", ""));
}

}  // namespace
