#include "common/serial/PortMap.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "common/serial/PortMapDetail.h"

namespace fs = std::filesystem;

namespace {

// A private configuration folder for each test, so that the user's own port links stay out.
class PortMapTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/portmap-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    }
    void TearDown() override {
        unsetenv("XDG_CONFIG_HOME");
        fs::remove_all(root_);
    }
    // A file that stands in for a device node.
    std::string MakeDevice(const std::string& name) {
        const fs::path path = root_ / name;
        std::ofstream(path).put('\n');
        return path.string();
    }
    fs::path root_;
};

TEST_F(PortMapTest, PortDirectory_FollowsXdgConfigHomeElseHome) {
    EXPECT_EQ(portmap::PortDirectory(), (root_ / "config/lumarix/ports").string());

    const char* home = std::getenv("HOME");
    const std::string savedHome = home != nullptr ? home : "";
    setenv("HOME", root_.c_str(), 1);
    for (const char* xdg : {"", "relative/dir"}) {
        setenv("XDG_CONFIG_HOME", xdg, 1);
        EXPECT_EQ(portmap::PortDirectory(), (root_ / ".config/lumarix/ports").string()) << xdg;
    }
    setenv("HOME", savedHome.c_str(), 1);
}

TEST_F(PortMapTest, RegisteredLink_ResolvesAndIsReplacedAndRemovedOnlyByItsOwner) {
    const std::string first = MakeDevice("pts-a");
    const std::string second = MakeDevice("pts-b");

    ASSERT_TRUE(portmap::Register(7, first));
    EXPECT_EQ(portmap::DevicePath(7), first);
    EXPECT_TRUE(fs::is_symlink(fs::path(portmap::PortDirectory()) / "com7"));

    ASSERT_TRUE(portmap::Register(7, second));
    EXPECT_EQ(portmap::DevicePath(7), second);

    portmap::Unregister(7, first);  // an earlier owner must not remove the new link
    EXPECT_EQ(portmap::DevicePath(7), second);
    portmap::Unregister(7, second);
    EXPECT_FALSE(fs::exists(fs::symlink_status(fs::path(portmap::PortDirectory()) / "com7")));
}

TEST_F(PortMapTest, NumbersOutsideOneToThirty_MapToNothingAndCannotBeRegistered) {
    const std::string device = MakeDevice("pts-a");
    for (unsigned n : {0U, 31U, 1000U}) {
        EXPECT_EQ(portmap::DevicePath(n), std::nullopt) << n;
        errno = 0;
        EXPECT_FALSE(portmap::Register(n, device)) << n;
        EXPECT_EQ(errno, EINVAL) << n;
    }
    EXPECT_TRUE(portmap::Register(30, device));
    EXPECT_EQ(portmap::DevicePath(30), device);
}

TEST_F(PortMapTest, LinkToVanishedDevice_MapsToNothingRatherThanAnotherDevice) {
    const std::string device = MakeDevice("pts-a");
    ASSERT_TRUE(portmap::Register(1, device));
    fs::remove(device);
    EXPECT_EQ(portmap::DevicePath(1), std::nullopt);
}

// An entry that gives no device keeps its number: the machine's devices never stand in for it,
// and the operator learns what is wrong with it. The machine's devices are kept out of the other
// numbers by links of their own.
TEST_F(PortMapTest, EntryThatIsNoUsableLink_KeepsItsNumberAndSaysWhy) {
    const fs::path dir = portmap::PortDirectory();
    fs::create_directories(dir);
    std::ofstream(dir / "com2") << "/dev/ttyUSB0\n";  // a file written where a link belongs
    fs::create_directory(dir / "com3");
    fs::create_symlink(root_ / "gone", dir / "com4");

    const portmap::Snapshot map = portmap::Snapshot::Read();
    const std::pair<unsigned, const char*> cases[] = {
        {2, "com2 is not a symbolic link to a device"},
        {3, "com3 is not a symbolic link to a device"},
        {4, "com4 names "},
    };
    for (const auto& [n, problem] : cases) {
        const portmap::PortEntry entry = map.Resolve(n);
        EXPECT_EQ(entry.devicePath, "") << n;
        EXPECT_NE(entry.problem.find(problem), std::string::npos) << entry.problem;
        EXPECT_EQ(portmap::DevicePath(n), std::nullopt) << n;
    }
    EXPECT_NE(map.Resolve(4).problem.find("gone, which does not exist"), std::string::npos);
    EXPECT_EQ(map.Resolve(31).devicePath, "");
}

TEST_F(PortMapTest, RelativeLink_ResolvesAgainstThePortDirectory) {
    const std::string device = MakeDevice("pts-a");
    ASSERT_TRUE(portmap::Register(3, "../../../pts-a"));
    ASSERT_TRUE(portmap::DevicePath(3).has_value());
    EXPECT_EQ(fs::canonical(*portmap::DevicePath(3)), fs::canonical(device));
}

// The system-wide directory serves users without a port map of their own (a service user
// without a home); a user's own entry of the same number wins, whatever it is.
TEST_F(PortMapTest, SystemWideEntries_ServeNumbersTheUserHasNotMapped) {
    const std::string mine = MakeDevice("pts-mine");
    const std::string site = MakeDevice("pts-site");
    const fs::path system = root_ / "etc/lumarix/ports";
    fs::create_directories(system);
    for (const char* name : {"com5", "com6"}) {
        fs::create_symlink(site, system / name);
    }
    fs::create_symlink("../../../pts-site", system / "com8");
    std::ofstream(system / "com7") << site << '\n';
    ASSERT_TRUE(portmap::Register(6, mine));
    fs::create_symlink(root_ / "gone", fs::path(portmap::PortDirectory()) / "com5");

    const portmap::Snapshot map = portmap::Snapshot::Read(system.string());
    EXPECT_EQ(map.Resolve(6).devicePath, mine);
    EXPECT_EQ(map.Resolve(5).devicePath, "") << "the user's own entry claims the number";
    EXPECT_NE(map.Resolve(7).problem.find(system.string() + "/com7 is not a symbolic link"),
              std::string::npos)
        << map.Resolve(7).problem;
    EXPECT_EQ(fs::canonical(map.Resolve(8).devicePath), fs::canonical(site));
    fs::remove(fs::path(portmap::PortDirectory()) / "com5");
    EXPECT_EQ(portmap::Snapshot::Read(system.string()).Resolve(5).devicePath, site);
    // Without a user directory at all, as for a service user, the system's entries stand.
    fs::remove_all(portmap::PortDirectory());
    EXPECT_EQ(portmap::Snapshot::Read(system.string()).Resolve(6).devicePath, site);
}

TEST_F(PortMapTest, MachineDevices_UsbThenAcmThenUartsWithHardware_EachByNumber) {
    const fs::path dev = root_ / "dev";
    const fs::path sys = root_ / "sys";
    fs::create_directories(dev);
    for (const char* name : {"ttyS1", "ttyACM0", "ttyUSB10", "ttyS0", "ttyUSB2", "ttyS2", "tty1",
                             "ttyUSBx", "ttyS3"}) {
        std::ofstream(dev / name).put('\n');
    }
    // ttyS0 and ttyS2 have a UART behind them; ttyS1 has none; ttyS3 is unknown to the kernel
    // and is not a tty, so asking it directly fails.
    for (const auto& [name, type] : {std::pair{"ttyS0", "4"}, {"ttyS1", "0"}, {"ttyS2", "16"}}) {
        fs::create_directories(sys / name);
        std::ofstream(sys / name / "type") << type << '\n';
    }

    const std::vector<std::string> expected = {
        (dev / "ttyUSB2").string(), (dev / "ttyUSB10").string(), (dev / "ttyACM0").string(),
        (dev / "ttyS0").string(), (dev / "ttyS2").string()};
    EXPECT_EQ(portmap::detail::MachineDevices(dev.string(), sys.string()), expected);
}

}  // namespace
