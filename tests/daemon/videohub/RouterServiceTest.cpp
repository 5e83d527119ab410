// lumarixd as a process with router protocol ports and no other front end: a client routes the
// switcher-sim through it; a reload that leaves the port as it was keeps its clients, one that
// changes its role closes them and serves the new role. And the DNS-SD announcer without an avahi
// daemon to reach.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <QTest>
#include <csignal>
#include <filesystem>
#include <fstream>

#include "daemon/videohub/DnsSdAnnouncer.h"
#include "tests/daemon/videohub/RouterClient.h"
#include "tests/support/FreePort.h"
#include "tests/support/PrivateLoopback.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TempDir.h"

namespace {

class RouterServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("XDG_RUNTIME_DIR", home_.Root().c_str(), 1);
        sim_ = std::make_unique<SimProcess>(
            std::vector<std::string>{"--udp", address_, "--udp-port", std::to_string(simPort_)},
            home_.Root());
        ASSERT_TRUE(sim_->WaitFor("ready"));
        WriteConfig("operator");
    }

    void WriteConfig(const std::string& role) {
        std::ofstream(config_) << "[site]\nstate_folder = " << home_.Path("state")
                               << "\n\n[device.rack]\nlink = udp:" << address_ << ":" << simPort_
                               << "\nvideohub_listen = 127.0.0.1:" << routerPort_
                               << "\nvideohub_role = " << role << "\n";
    }

    TempDir home_;
    const std::string address_ = PrivateLoopback();
    const std::uint16_t simPort_ = FreeLoopbackPort(SOCK_DGRAM);
    const std::uint16_t routerPort_ = FreeLoopbackPort(SOCK_STREAM);
    const std::string config_ = home_.Path("d.conf");
    std::unique_ptr<SimProcess> sim_;
};

TEST_F(RouterServiceTest, ARouterPortAloneServesTheDeviceAndAReloadKeepsOrRenewsIt) {
    SimProcess daemon({"--foreground", "--config", config_}, home_.Root(), {}, LUMARIXD_PATH);
    ASSERT_TRUE(daemon.WaitFor("videohub: rack listening on 127.0.0.1")) << daemon.Output();
    ASSERT_TRUE(daemon.WaitFor("rack: online")) << daemon.Output();

    RouterClient client(routerPort_);
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(client.Prelude());
    client.Send("VIDEO OUTPUT ROUTING:\n3 1\n\n");
    EXPECT_EQ(client.Next()->header, "ACK");
    const auto routed = client.WaitFor("VIDEO OUTPUT ROUTING:");
    ASSERT_TRUE(routed);
    EXPECT_EQ(routed->Items().at(3), "1");
    sim_->Command("state");
    EXPECT_TRUE(sim_->WaitFor(" out4<-in2 ")) << sim_->Output();

    // A reload that leaves the port as it was keeps its clients.
    ::kill(daemon.Pid(), SIGHUP);
    ASSERT_TRUE(daemon.WaitFor("configuration reloaded")) << daemon.Output();
    client.Send("PING:\n\n");
    EXPECT_EQ(client.WaitFor("ACK")->header, "ACK");

    WriteConfig("viewer");
    ::kill(daemon.Pid(), SIGHUP);
    ASSERT_TRUE(daemon.WaitFor("(role viewer)")) << daemon.Output();
    EXPECT_TRUE(client.ClosedByServer());
    RouterClient viewer(routerPort_);
    ASSERT_TRUE(viewer.Connected());
    ASSERT_TRUE(viewer.Prelude());
    viewer.Send("VIDEO OUTPUT ROUTING:\n3 5\n\n");
    EXPECT_EQ(viewer.Next()->header, "NAK");
    EXPECT_EQ(daemon.Terminate(), 0) << daemon.Output();
}

TEST(DnsSdAnnouncerTest, WithoutAnAvahiDaemonItSaysSoAndFailsNothing) {
    // No system bus, so no daemon, whatever this machine runs: nothing is announced anywhere.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus_socket", 1);
    DnsSdAnnouncer announcer({{"Main hall", 9990}});
    EXPECT_FALSE(announcer.Start());
}

}  // namespace
