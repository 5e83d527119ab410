/*
 * Checks that two configurations sharing a run folder cannot hold the same link, client id or
 * state folder, and which devices carry on when a configuration is reloaded. The lock tests let
 * one SiteLocks take something, then ask for it through another and read the returned text: empty
 * means taken, otherwise it names the holder. The reload tests alter a copy of the settings and
 * compare it with the original. Steps within a test build on the locks or changes left by earlier
 * ones, so their order matters.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "daemon/ConfigReload.h"
#include "daemon/InstanceLock.h"
#include "tests/support/TempDir.h"

namespace {

// Ids follow the position, d0, d1 and so on: emplace_back has already raised the size, so the
// first device gets 1 - 1 = 0.
std::vector<DeviceConfig> Devices(std::initializer_list<const char*> links) {
    std::vector<DeviceConfig> devices;
    for (const char* link : links) {
        DeviceConfig& device = devices.emplace_back();
        device.id = "d" + std::to_string(devices.size() - 1);
        device.link = link;
    }
    return devices;
}

// A site on the default broker.
DaemonConfig OnBroker(std::vector<DeviceConfig> devices = {}) {
    // The broker section keeps its defaults, client id included, so two sites made here collide
    // until one of them sets another id.
    DaemonConfig config;
    config.broker.emplace();
    config.devices = std::move(devices);
    return config;
}

TEST(SiteLocks, ALinkHeldElsewhereChangesNothingAndNamesTheHolder) {
    TempDir run;
    SiteLocks a(run.Root(), "/etc/a.conf");
    SiteLocks b(run.Root(), "/etc/b.conf");
    ASSERT_EQ(a.TakeConfiguration(), "");
    EXPECT_NE(SiteLocks(run.Root(), "/etc/a.conf").TakeConfiguration().find("/etc/a.conf"),
              std::string::npos);
    ASSERT_EQ(a.HoldLinks(Devices({"COM3", "udp:10.0.0.5"})), "");
    // Another spelling of the same link is the same link.
    const std::string held = b.HoldLinks(Devices({"udp:10.0.0.9", "udp:10.0.0.5:5000"}));
    EXPECT_NE(held.find("already serves the link udp:10.0.0.5:5000"), std::string::npos) << held;
    EXPECT_NE(held.find("configuration /etc/a.conf"), std::string::npos) << held;
    ASSERT_EQ(b.HoldLinks(Devices({"udp:10.0.0.9"})), "");

    // A reload of a that wants b's link keeps a's locks as they were...
    EXPECT_NE(a.HoldLinks(Devices({"com3", "udp:10.0.0.9"})), "");
    // Both of a's first links are asked for again, since the refused reload must not have released
    // either of them.
    EXPECT_NE(b.HoldLinks(Devices({"udp:10.0.0.5"})), "");
    EXPECT_NE(b.HoldLinks(Devices({"COM3"})), "");
    // ...and one that drops a link gives it free.
    ASSERT_EQ(a.HoldLinks(Devices({"COM3"})), "");
    // Succeeds only because a now holds COM3 alone; b keeps its own link and adds the freed one.
    EXPECT_EQ(b.HoldLinks(Devices({"udp:10.0.0.9", "udp:10.0.0.5"})), "");
}

TEST(SiteLocks, ASerialDeviceIsOneLinkUnderItsComNumberAndItsPaths) {
    TempDir run;
    TempDir config;
    // A plain file plays the device. The symlink adapter and the port map's com12 both lead to it,
    // giving one device three names.
    const std::string device = config.Write("ttyUSB7", "");
    ASSERT_EQ(symlink(device.c_str(), config.Path("adapter").c_str()), 0);
    std::filesystem::create_directories(config.Path("lumarix/ports"));
    ASSERT_EQ(symlink(device.c_str(), config.Path("lumarix/ports/com12").c_str()), 0);
    // Must be set before COM12 is held, because it leads the lookup to the com12 symlink made
    // above.
    setenv("XDG_CONFIG_HOME", config.Root().c_str(), 1);
    SiteLocks a(run.Root(), "/etc/a.conf");
    ASSERT_EQ(a.HoldLinks(Devices({"COM12"})), "");
    for (const std::string& other : {device, config.Path("adapter")}) {
        const std::string held =
            SiteLocks(run.Root(), "/etc/b.conf").HoldLinks(Devices({other.c_str()}));
        EXPECT_NE(held.find("configuration /etc/a.conf"), std::string::npos)
            << other << ": " << held;
    }
    // The environment belongs to the whole process, so later tests would otherwise look up COM
    // ports in a folder that is gone.
    unsetenv("XDG_CONFIG_HOME");
}

TEST(SiteLocks, AClientIdHeldElsewhereChangesNothing) {
    TempDir run;
    SiteLocks a(run.Root(), "/etc/a.conf");
    SiteLocks b(run.Root(), "/home/op/b.conf");
    DaemonConfig site = OnBroker(Devices({"COM3"}));
    ASSERT_EQ(a.Hold(site), "");
    DaemonConfig other = OnBroker(Devices({"COM4"}));
    const std::string held = b.Hold(other);  // both with the default client id
    EXPECT_NE(held.find("already serves the client id lumarixd"), std::string::npos) << held;
    EXPECT_NE(held.find("configuration /etc/a.conf"), std::string::npos) << held;
    other.broker->clientId = "hall";
    ASSERT_EQ(b.Hold(other), "");
    // A reload of a to b's id keeps a's locks, its link's included; one to a new id frees the old.
    site.broker->clientId = "hall";
    site.devices = Devices({"COM5"});
    EXPECT_NE(a.Hold(site), "");
    // COM3 is still a's although the refused site asked for COM5: the client id and the links
    // change together or not at all.
    EXPECT_NE(SiteLocks(run.Root(), "/c.conf").HoldLinks(Devices({"COM3"})), "");
    site.broker->clientId = "stage";
    ASSERT_EQ(a.Hold(site), "");
    EXPECT_EQ(SiteLocks(run.Root(), "/c.conf").Hold(OnBroker()), "");
    // Without a broker there is no client id to hold: a's is free for another.
    site.broker.reset();
    ASSERT_EQ(a.Hold(site), "");
    DaemonConfig stage = OnBroker();
    stage.broker->clientId = "stage";
    EXPECT_EQ(SiteLocks(run.Root(), "/c.conf").Hold(stage), "");
}

TEST(SiteLocks, AStateFolderHeldElsewhereUnderAnyOfItsSpellingsIsRefused) {
    TempDir run;
    TempDir state;
    SiteLocks a(run.Root(), "/etc/a.conf");
    ASSERT_EQ(a.TakeStateFolder(state.Path("site")), "");
    // A trailing slash and a detour through .. must both lead to the folder a holds. The test
    // never creates other, so the detour has to be resolved without it.
    for (const std::string& spelling :
         {state.Path("site"), state.Path("site/"), state.Path("other/../site")}) {
        const std::string held = SiteLocks(run.Root(), "/etc/b.conf").TakeStateFolder(spelling);
        EXPECT_NE(held.find("already serves the state folder " + state.Path("site")),
                  std::string::npos)
            << spelling << ": " << held;
        EXPECT_NE(held.find("configuration /etc/a.conf"), std::string::npos) << held;
    }
    EXPECT_EQ(SiteLocks(run.Root(), "/etc/b.conf").TakeStateFolder(state.Path("another")), "");
}

TEST(ConfigReload, OnlyDevicesWithTheSameLinkAndBrokerCarryOn) {
    // d0 stays as it is, d1 moves to COM7 and d2 gives way to a new device, which leaves d0 as the
    // only one to carry on.
    SiteSettings before{OnBroker(Devices({"COM1", "COM2", "COM3"})), std::nullopt};
    SiteSettings after = before;
    after.config.devices[1].link = "COM7";
    after.config.devices.pop_back();
    after.config.devices.push_back(Devices({"COM9"})[0]);
    // The helper numbers from zero each time, so the COM9 device arrives as a second d0 and needs
    // an id of its own.
    after.config.devices.back().id = "new";
    EXPECT_EQ(UnchangedDevices(before, after), (std::set<std::string>{"d0"}));
    after.config.broker->port = 8883;
    EXPECT_TRUE(UnchangedDevices(before, after).empty());
    after = before;
    after.password = "changed";
    EXPECT_TRUE(UnchangedDevices(before, after).empty());
    EXPECT_FALSE(SameBrokerConnection(before, after));
    // The broker section appearing or going away is a change of connection; none on both sides
    // is none.
    after = before;
    after.config.broker.reset();
    EXPECT_FALSE(SameBrokerConnection(before, after));
    EXPECT_FALSE(SameBrokerConnection(after, before));
    EXPECT_TRUE(SameBrokerConnection(after, after));
}

TEST(ConfigReload, CommandListsRestartTheDevicesTheyApplyToOnTheSameConnection) {
    std::string error;
    SiteSettings before{OnBroker(Devices({"COM1", "COM2", "COM3"})), std::nullopt};
    // d2 starts with a list of its own, which sets it apart from d0 and d1 when the broker's list
    // changes below.
    before.config.devices[2].commands = ParseCommandSet("route", error);
    SiteSettings after = before;
    after.config.devices[0].commands = ParseCommandSet("route, defaults", error);
    EXPECT_EQ(UnchangedDevices(before, after), (std::set<std::string>{"d1", "d2"}));
    after = before;
    // The broker's list applies to devices without their own, so d0 and d1 restart while d2
    // carries on.
    after.config.broker->commands = *ParseCommandSet("route", error);
    EXPECT_EQ(UnchangedDevices(before, after), (std::set<std::string>{"d2"}));
    EXPECT_TRUE(SameBrokerConnection(before, after));
    // Added on top of the changed list: d2 survived that step, so the empty result now comes from
    // the prefix.
    after.config.broker->discoveryPrefix = "hub";
    EXPECT_TRUE(UnchangedDevices(before, after).empty());
    EXPECT_TRUE(SameBrokerConnection(before, after));
    after.config.broker->topicPrefix = "site";  // the service's availability topic moves
    EXPECT_FALSE(SameBrokerConnection(before, after));
}

}  // namespace
