/*
 * Tests scenes, which are named sets of routes across several devices. PlanRecall compares a scene
 * with the known routes and returns, by device, just those that differ, with locked ones listed as
 * refused. The caller sends them and reports each result through RouteDone, and SceneActive then
 * answers from the current routes, not from the fact that a recall was made.
 */
#include <gtest/gtest.h>

#include "common/text/ControlCharacters.h"
#include "tests/daemon/site/SiteFixture.h"

namespace {

class SiteScenes : public ::testing::Test, public SiteFixture {
protected:
    // Both devices must have reported before a scene can be compared with them or saved from them.
    // Hall shows input k on output k, and bar shows input 1 everywhere.
    void SetUp() override {
        Report("hall", {1, 2, 3, 4, 5, 6, 7, 8});
        Report("bar", {1, 1, 1, 1, 1, 1, 1, 1});
    }
};

TEST_F(SiteScenes, RecallSendsOnlyWhatDiffersPerDeviceAndTheSceneBecomesActive) {
    ASSERT_EQ(model.SaveScene(alice, "Lecture",
                              {{"hall", 2, 5}, {"bar", 1, 1}, {"hall", 1, 1}, {"bar", 3, 4}}),
              "");
    EXPECT_FALSE(model.SceneActive("Lecture"));

    // Two of the four routes, output 1 of hall and output 1 of bar, are already in place, so the
    // plan holds the other two.
    const SiteModel::RecallPlan plan = model.PlanRecall(bob, "Lecture", false);
    EXPECT_EQ(plan.error, "");
    EXPECT_TRUE(plan.refused.empty());
    EXPECT_EQ(plan.writes, (std::map<std::string, std::vector<Route>>{{"bar", {{"bar", 3, 4}}},
                                                                      {"hall", {{"hall", 2, 5}}}}));

    // One device confirms, the other does not: the scene is active only once both are.
    ASSERT_EQ(model.RouteDone(bob, {"hall", 2, 5}, true, "OK"), "");
    ASSERT_EQ(model.RouteDone(bob, {"bar", 3, 4}, false, "no answer"), "");
    EXPECT_FALSE(model.SceneActive("Lecture"));
    // Planning again after a partial failure yields just the route that is still missing, so a
    // recall can simply be repeated.
    EXPECT_EQ(model.PlanRecall(bob, "Lecture", false).writes,
              (std::map<std::string, std::vector<Route>>{{"bar", {{"bar", 3, 4}}}}));
    ASSERT_EQ(model.RouteDone(bob, {"bar", 3, 4}, true, "OK"), "");
    EXPECT_TRUE(model.SceneActive("Lecture"));
    EXPECT_TRUE(model.PlanRecall(bob, "Lecture", false).writes.empty());

    // A change on the device ends it.
    Report("hall", {1, 3, 3, 4, 5, 6, 7, 8});
    // Output 2 of hall moved from 5 to 3, so the scene no longer matches.
    EXPECT_FALSE(model.SceneActive("Lecture"));
}

TEST_F(SiteScenes, ALockedOutputOfAnotherIsRefusedAndTheRestGoes) {
    ASSERT_EQ(model.SaveScene(alice, "Bar open", {{"bar", 1, 2}, {"bar", 2, 2}}), "");
    ASSERT_EQ(model.Lock(alice, "bar", 2), "");
    const SiteModel::RecallPlan plan = model.PlanRecall(bob, "Bar open", false);
    EXPECT_EQ(plan.writes, (std::map<std::string, std::vector<Route>>{{"bar", {{"bar", 1, 2}}}}));
    // A lock refuses its own route and not the whole recall; the reason is paired with the route
    // it concerns.
    ASSERT_EQ(plan.refused.size(), 1u);
    EXPECT_EQ(plan.refused[0].second, "Output 2 of bar is locked by alice.");
    // Two routes again, as bob's plan was not sent and a plan by itself changes no route.
    EXPECT_EQ(model.PlanRecall(root, "Bar open", true).writes.at("bar").size(), 2u);
}

TEST_F(SiteScenes, SavedFromTheCurrentRoutes) {
    ASSERT_EQ(model.SaveSceneFromCurrent(alice, "Now", {{"hall", {8, 2}}, {"bar", {5}}}), "");
    // The outputs were given as 8 and 2 with hall first, but the scene is ordered by device and
    // then by output.
    EXPECT_EQ(model.FindScene("Now")->routes,
              (std::vector<Route>{{"bar", 5, 1}, {"hall", 2, 2}, {"hall", 8, 8}}));
    EXPECT_TRUE(model.SceneActive("Now"));
    // Each route is written as device:output=input.
    EXPECT_EQ(model.State().history.back().after, "bar:5=1 hall:2=2 hall:8=8");

    // A second fixture is used bare, so the reports of SetUp have not reached its model.
    SiteFixture fresh;  // no route known yet
    EXPECT_EQ(fresh.model.SaveSceneFromCurrent(alice, "Now", {{"hall", {3}}}),
              "The route of Output 3 of hall is not known yet.");
}

TEST_F(SiteScenes, InvalidScenesAreRefusedAndDeletedOnesGone) {
    // "Twice" sets one output to two different inputs, which would leave the result to the order
    // of sending.
    const struct {
        std::string name;
        std::vector<Route> routes;
        std::string error;
    } refused[] = {
        {"", {{"hall", 1, 1}}, "A scene needs a name."},
        {"Tab\there", {{"hall", 1, 1}}, kUnsafeNameMessage},
        {"Empty", {}, "A scene needs at least one route."},
        {"Twice", {{"hall", 1, 1}, {"hall", 1, 2}}, "A scene sets Output 1 of hall once."},
        {"Nowhere", {{"attic", 1, 1}}, "No device attic in this site."},
        {"Range", {{"hall", 1, 9}}, "Inputs and outputs are numbered 1 to 8."},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(model.SaveScene(alice, c.name, c.routes), c.error) << c.name;
    }
    EXPECT_TRUE(model.State().scenes.empty());

    // This scene matches the current routes, so it would count as active if it still existed; the
    // false answer below comes from the deletion.
    ASSERT_EQ(model.SaveScene(alice, "Gone", {{"hall", 1, 1}}), "");
    ASSERT_EQ(model.DeleteScene(alice, "Gone"), "");
    EXPECT_EQ(model.FindScene("Gone"), nullptr);
    EXPECT_FALSE(model.SceneActive("Gone"));
    EXPECT_EQ(model.DeleteScene(alice, "Gone"), "No scene Gone in this site.");
    EXPECT_EQ(model.PlanRecall(alice, "Gone", false).error, "No scene Gone in this site.");
}

}  // namespace
