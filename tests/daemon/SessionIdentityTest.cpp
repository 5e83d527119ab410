// The broker client id that stays with one service, and how often a broker that cannot be
// reached is logged.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <vector>

#include "daemon/mqtt/ClientIdentity.h"
#include "daemon/mqtt/MqttSession.h"
#include "tests/support/TempDir.h"

namespace {

TEST(ClientIdentity, SuffixIsMadeOnceAndKeptInTheStateFolder) {
    TempDir dir;
    const std::string folder = dir.Path("state/lumarix");
    std::string error;
    const std::string first = UniqueClientId("lumarixd", folder, error);
    ASSERT_EQ(error, "");
    ASSERT_EQ(first.rfind("lumarixd-", 0), 0u);
    EXPECT_EQ(first.size(), std::string("lumarixd-").size() + 12);
    EXPECT_EQ(UniqueClientId("lumarixd", folder, error), first);
    EXPECT_EQ(UniqueClientId("hall", folder, error), "hall" + first.substr(8));
    struct stat file {};
    ASSERT_EQ(stat((folder + "/mqtt-client-suffix").c_str(), &file), 0);
    EXPECT_EQ(file.st_mode & 0777, 0600u);

    // Another service's folder, and a folder that cannot be made.
    TempDir other;
    EXPECT_NE(UniqueClientId("lumarixd", other.Root(), error), first);
    dir.Write("file", "");
    EXPECT_EQ(UniqueClientId("lumarixd", dir.Path("file/sub"), error), "");
    EXPECT_NE(error.find(dir.Path("file/sub")), std::string::npos) << error;
}

TEST(MqttSession, FailedAttemptsAreLoggedWhileThePauseGrowsThenOneInTen) {
    std::vector<int> logged;
    for (int attempt = 1; attempt <= 40; ++attempt) {
        if (MqttSession::LogsAttempt(attempt, false)) {
            logged.push_back(attempt);
        }
    }
    EXPECT_EQ(logged, (std::vector<int>{1, 2, 3, 4, 5, 6, 10, 20, 30, 40}));
    EXPECT_TRUE(MqttSession::LogsAttempt(17, true));  // a new cause is always said
}

}  // namespace
