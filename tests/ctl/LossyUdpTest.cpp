// lumarixctl over a lossy network: switcher-sim on loopback UDP loses datagrams at random, in
// both directions, and every command still completes; a silent device still fails.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdlib>
#include <optional>
#include <vector>

#include "headless/DeviceSession.h"
#include "tests/ctl/CtlProcess.h"
#include "tests/support/FreePort.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TempDir.h"

namespace {

class LossyUdpTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("XDG_CONFIG_HOME", config.Root().c_str(), 1);
        unsetenv("LUMARIX_LINK");
    }

    // A device on a free port of 127.0.0.1 with `faults`; the link for lumarixctl.
    QStringList Device(std::vector<std::string> faults) {
        const std::string port = std::to_string(FreeLoopbackPort());
        faults.insert(faults.begin(), {"--udp", "127.0.0.1", "--udp-port", port, "--stdin"});
        sim.emplace(faults, config.Root());
        EXPECT_TRUE(sim->WaitFor("ready")) << sim->Output();
        return {QStringLiteral("--udp"),
                QStringLiteral("127.0.0.1:") + QString::fromStdString(port)};
    }

    TempDir config;
    std::optional<SimProcess> sim;
};

TEST_F(LossyUdpTest, FivePercentLost_EveryRouteAndReadCompletes) {
    const QStringList link = Device({"--fault", "loss=5", "--seed", "21", "-q"});
    // Eight rounds over all outputs; the last one routes every output to its own number.
    for (int round = 0; round < 8; ++round) {
        for (int output = 1; output <= 8; ++output) {
            const int input = (output + round) % 8 + 1;
            const CtlResult r =
                RunCtl(QStringList(link) << QStringLiteral("route") << QString::number(input)
                                         << QString::number(output));
            ASSERT_EQ(r.status, 0) << "route " << input << " to " << output << ": " << r.err;
        }
    }
    const CtlResult status =
        RunCtl(QStringList(link) << QStringLiteral("--json") << QStringLiteral("status"));
    ASSERT_EQ(status.status, 0) << status.err;
    const QJsonArray routes = QJsonDocument::fromJson(QByteArray::fromStdString(status.out))
                                  .object()[QStringLiteral("routes")]
                                  .toArray();
    ASSERT_EQ(routes.size(), 8) << status.out;
    for (int output = 1; output <= 8; ++output) {
        EXPECT_EQ(routes[output - 1].toInt(), output) << status.out;
    }
    sim->Command("fault");
    EXPECT_TRUE(sim->WaitFor("lose 5 %")) << "the fault was on";
}

// Asking again ends: a device that never answers fails after its few sends of the request.
TEST_F(LossyUdpTest, SilentDevice_FailsAfterAFewSends) {
    const QStringList link = Device({"--fault", "silent"});
    const CtlResult r = RunCtl(
        QStringList(link) << QStringLiteral("--timeout") << QStringLiteral("2000")
                          << QStringLiteral("route") << QStringLiteral("2") << QStringLiteral("3"));
    EXPECT_EQ(r.status, 1) << r.err;
    std::size_t sends = 0;
    const std::string trace = sim->Output();
    for (auto at = trace.find("<- @"); at != std::string::npos; at = trace.find("<- @", at + 1)) {
        ++sends;
    }
    EXPECT_GE(sends, 2U) << "asked again:\n" << trace;
    EXPECT_LE(sends, static_cast<std::size_t>(DeviceSession::kUdpSends)) << trace;
}

}  // namespace
