/*
 * Checks the scheduler that decides which units of a campaign may start and when. NextStarts hands
 * out indexes into the port list and counts those units as running; Ended reports a result and may
 * free a place. Canaries, a failure cap or Stop can end the handing out, after which running units
 * still finish and the rest become NotStarted. No port is involved, so the tests play the units by
 * calling Ended themselves.
 */
#include "headless/campaign/Rollout.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::vector<std::string> Names(std::size_t n) {
    std::vector<std::string> names;
    for (std::size_t i = 1; i <= n; ++i) {
        names.push_back("COM" + std::to_string(i));
    }
    return names;
}

TEST(RolloutTest, Parallel_KeepsAtMostNRunning_InTheGivenOrder) {
    Rollout all(Names(4), {});
    EXPECT_THAT(all.NextStarts(), ElementsAre(0, 1, 2, 3));  // default: all at once

    Rollout two(Names(5), {.parallel = 2});
    EXPECT_THAT(two.NextStarts(), ElementsAre(0, 1));
    // Both places are taken by the units just handed out, so asking again starts nothing twice.
    EXPECT_THAT(two.NextStarts(), IsEmpty());
    // Units may end in another order than they started. Without a failure cap a failed one simply
    // frees its place, and unit 2 follows.
    two.Ended(1, UnitResult::Failed);
    EXPECT_THAT(two.NextStarts(), ElementsAre(2));
    two.Ended(0, UnitResult::Skipped);
    two.Ended(2, UnitResult::Succeeded);
    EXPECT_THAT(two.NextStarts(), ElementsAre(3, 4));
    EXPECT_FALSE(two.Finished());
    two.Ended(3, UnitResult::Succeeded);
    two.Ended(4, UnitResult::Succeeded);
    EXPECT_TRUE(two.Finished());
    EXPECT_TRUE(two.StopReason().empty());
    EXPECT_EQ(two.Count(UnitResult::Succeeded), 3U);
}

TEST(RolloutTest, Canary_GoesAlone_AndTheRestFollowOnlyWhenEveryCanarySucceeded) {
    Rollout good(Names(4), {.canary = 2});
    EXPECT_THAT(good.NextStarts(), ElementsAre(0, 1));
    good.Ended(0, UnitResult::Succeeded);
    EXPECT_THAT(good.NextStarts(), IsEmpty()) << "the second canary still runs";
    good.Ended(1, UnitResult::Succeeded);
    EXPECT_THAT(good.NextStarts(), ElementsAre(2, 3));

    // A skipped canary stops the rollout just as a failed one does, since it proves nothing about
    // the file.
    for (const UnitResult bad : {UnitResult::Failed, UnitResult::Skipped}) {
        Rollout r(Names(4), {.canary = 2});
        r.NextStarts();
        // Index 1 is COM2, the name the stop reason gives.
        r.Ended(1, bad);
        EXPECT_THAT(r.NextStarts(), IsEmpty());
        EXPECT_EQ(r.StopReason(), "the canary unit COM2 did not succeed");
        EXPECT_FALSE(r.Finished()) << "the other canary still runs";
        r.Ended(0, UnitResult::Succeeded);
        // Finished although units 2 and 3 never ran: after a stop only the running units are
        // waited for.
        EXPECT_TRUE(r.Finished());
        EXPECT_EQ(r.ResultOf(2), UnitResult::NotStarted);
        EXPECT_EQ(r.ResultOf(3), UnitResult::NotStarted);
    }

    Rollout more(Names(2), {.canary = 5});  // more canaries than units: every unit is one
    EXPECT_THAT(more.NextStarts(), ElementsAre(0, 1));
}

TEST(RolloutTest, MaxFailures_StartsNoUnitAfterTheCap_WhileTheRunningOnesEnd) {
    Rollout r(Names(6), {.parallel = 3, .maxFailures = 1});
    EXPECT_THAT(r.NextStarts(), ElementsAre(0, 1, 2));
    r.Ended(0, UnitResult::Skipped);  // a skipped unit is no failure
    // The skip freed one of three places, so just one unit follows.
    EXPECT_THAT(r.NextStarts(), ElementsAre(3));
    r.Ended(2, UnitResult::Failed);
    // A place is free again, but the one failure has reached the cap of 1. Units 4 and 5 stay
    // behind and make up the two NotStarted counted below.
    EXPECT_THAT(r.NextStarts(), IsEmpty());
    EXPECT_EQ(r.StopReason(), "1 unit failed (--max-failures 1)");
    r.Ended(1, UnitResult::Succeeded);
    r.Ended(3, UnitResult::Succeeded);
    EXPECT_TRUE(r.Finished());
    EXPECT_EQ(r.Count(UnitResult::NotStarted), 2U);
}

TEST(RolloutTest, Stop_LeavesRunningUnitsToEnd_AndIgnoresEndsOfUnitsNotRunning) {
    Rollout r(Names(3), {.parallel = 1});
    EXPECT_THAT(r.NextStarts(), ElementsAre(0));
    r.Ended(2, UnitResult::Succeeded);  // never started: ignored
    EXPECT_EQ(r.ResultOf(2), UnitResult::Pending);
    r.Stop("interrupted");
    // The first reason is kept, so a later stop cannot hide why the rollout ended.
    r.Stop("a later reason");
    EXPECT_EQ(r.StopReason(), "interrupted");
    EXPECT_THAT(r.NextStarts(), IsEmpty());
    EXPECT_FALSE(r.Finished());
    r.Ended(0, UnitResult::Failed);
    EXPECT_TRUE(r.Finished());
    EXPECT_EQ(r.ResultOf(1), UnitResult::NotStarted);
}

}  // namespace
