#include "daemon/DaemonConfig.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "tests/support/TempDir.h"

namespace {

std::string AnyLink(std::string_view link) {
    return link == "bad" ? "not a link" : "";
}

ConfigResult Parse(const std::string& text) {
    return ParseDaemonConfig(text, "d.conf", AnyLink);
}

TEST(DaemonConfig, FullFileSetsEveryKeyAndKeepsDeviceOrder) {
    const auto r = Parse(
        "# comment\n"
        "; another\n"
        "[broker]\n"
        "host = mqtt.example.net\n"
        "port=8883\n"
        "client_id = rack-1\n"
        "user = bridge\n"
        "password_file = /etc/lumarix/pw\n"
        "tls = on\n"
        "ca_file = /etc/ssl/ca.pem\n"
        "topic_prefix = site/av\n"
        "discovery_prefix = hub\n"
        "\n"
        "[device.lobby]\n"
        "link = udp:10.0.0.5\n"
        "[device.hall-2]\n"
        "link = COM3\n");
    ASSERT_TRUE(r.config) << r.error;
    const auto& b = r.config->broker;
    EXPECT_EQ(b.host, "mqtt.example.net");
    EXPECT_EQ(b.port, 8883);
    EXPECT_EQ(b.clientId, "rack-1");
    EXPECT_EQ(b.user, "bridge");
    EXPECT_EQ(b.passwordFile, "/etc/lumarix/pw");
    EXPECT_TRUE(b.tls);
    EXPECT_EQ(b.caFile, "/etc/ssl/ca.pem");
    EXPECT_EQ(b.topicPrefix, "site/av");
    EXPECT_EQ(b.discoveryPrefix, "hub");
    ASSERT_EQ(r.config->devices.size(), 2u);
    EXPECT_EQ(r.config->devices[0].id, "lobby");
    EXPECT_EQ(r.config->devices[0].link, "udp:10.0.0.5");
    EXPECT_EQ(r.config->devices[1].id, "hall-2");
    EXPECT_EQ(r.config->devices[1].link, "COM3");
}

TEST(DaemonConfig, DefaultsWithoutBrokerSection) {
    const auto r = Parse("[device.a]\nlink = /dev/ttyUSB0\n");
    ASSERT_TRUE(r.config) << r.error;
    EXPECT_EQ(r.config->broker.host, "localhost");
    EXPECT_EQ(r.config->broker.port, 1883);
    EXPECT_EQ(r.config->broker.topicPrefix, "lumarix");
    EXPECT_EQ(r.config->broker.discoveryPrefix, "homeassistant");
    EXPECT_FALSE(r.config->broker.tls);
    EXPECT_EQ(r.config->broker.commands, DefaultCommands());
}

TEST(DaemonConfig, CommandsOfTheServiceAndOfOneDevice) {
    using Kind = DeviceCommand::Kind;
    const auto defaults = Parse("[device.a]\nlink = COM1\n");
    ASSERT_TRUE(defaults.config) << defaults.error;
    const auto r = Parse(
        "[broker]\ncommands = route,reset  defaults\n"
        "[device.a]\nlink = COM1\ncommands = power_off\n"
        "[device.b]\nlink = COM2\ncommands =\n"
        "[device.c]\nlink = COM3\n");
    ASSERT_TRUE(r.config) << r.error;
    const CommandSet service = r.config->broker.commands;
    const auto& devices = r.config->devices;
    const struct {
        Kind kind;
        bool byDefault, service, a;
    } cases[] = {
        {Kind::Route, true, true, false},     {Kind::RouteAll, true, true, false},
        {Kind::Edid, true, false, false},     {Kind::Name, true, false, false},
        {Kind::Reset, true, true, false},     {Kind::PowerOn, true, false, false},
        {Kind::Defaults, false, true, false}, {Kind::PowerOff, false, false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Accepts(defaults.config->broker.commands, c.kind), c.byDefault)
            << CommandWord(c.kind);
        EXPECT_EQ(Accepts(service, c.kind), c.service) << CommandWord(c.kind);
        EXPECT_EQ(Accepts(devices[0].commands.value(), c.kind), c.a) << CommandWord(c.kind);
    }
    EXPECT_EQ(devices[1].commands, CommandSet{0});  // an empty list: a read-only device
    EXPECT_FALSE(devices[2].commands);              // the service's list
}

TEST(DaemonConfig, ErrorsNameTheLine) {
    const std::string device = "[device.a]\nlink = COM1\n";
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {"host = x\n" + device, "d.conf:1: 'host' stands before any section"},
        {"[broker]\nport = 70000\n" + device, "d.conf:2: 'port' must be a number from 1 to 65535"},
        {"[broker]\nport = 18x\n" + device, "d.conf:2: 'port' must be a number"},
        {"[broker]\n\nprot = 1\n" + device, "d.conf:3: unknown key 'prot' in [broker]"},
        {"[broker]\ntls = maybe\n" + device, "d.conf:2: 'tls' must be on or off"},
        {"[broker]\npassword = secret\n" + device,
         "d.conf:2: the password does not go into this file"},
        {"[broker]\nhost = a\nhost = b\n" + device, "d.conf:3: 'host' is given twice"},
        {"[broker]\ntopic_prefix = a/#\n" + device, "d.conf:2: 'topic_prefix' must be a topic"},
        // It is a level of the service's own availability topic.
        {"[broker]\nclient_id = site#2\n" + device,
         "d.conf:2: 'client_id' must be one topic level"},
        {"[broker]\nclient_id = a/b\n" + device, "d.conf:2: 'client_id' must be one topic level"},
        {"[broker\n" + device, "d.conf:1: a section header ends with ']'"},
        {"[brokers]\n" + device, "d.conf:1: unknown section [brokers]"},
        {"[device.a b]\nlink = COM1\n", "d.conf:1: a device ID"},
        {"[device.]\nlink = COM1\n", "d.conf:1: a device ID"},
        {device + "[device.a]\nlink = COM2\n",
         "d.conf:3: [device.a] is given twice (first on line 1)"},
        {"[device.a]\nlink = bad\n", "d.conf:2: link 'bad': not a link"},
        {"[device.a]\nport = 1\n", "d.conf:2: unknown key 'port' in [device.a]"},
        {"[broker]\ncommands = route, factory_reset\n" + device,
         "d.conf:2: 'commands' knows no command 'factory_reset' (expected route, edid,"},
        {"[device.a]\nlink = COM1\ncommands = routes\n",
         "d.conf:3: 'commands' knows no command 'routes'"},
        {"[device.a]\n\n[device.b]\nlink = COM1\n", "d.conf:1: [device.a] has no link"},
        {"[device.a]\nlink\n", "d.conf:2: expected \"key = value\""},
        {"[broker]\n", "d.conf: no device"},
        {"[broker]\nca_file = /x\n" + device, "d.conf: ca_file is given but tls is off"},
        {"[broker]\npassword_file = /x\n" + device, "d.conf: password_file is given but no user"},
    };
    for (const auto& c : cases) {
        const auto r = Parse(c.text);
        EXPECT_FALSE(r.config) << c.text;
        EXPECT_EQ(r.error.rfind(c.error, 0), 0u) << "got: " << r.error << "\nfor: " << c.text;
    }
}

TEST(DaemonConfig, FilesThatAreNoConfigurationAreRefusedWithoutReadingThem) {
    TempDir dir;
    const std::string device = "[device.a]\nlink = COM1\n";
    const std::string large = dir.Write("large", device + std::string(kMaxConfigBytes, '#'));
    const std::string noCa =
        dir.Write("noca", "[broker]\ntls = on\nca_file = /nonexistent/ca.pem\n" + device);
    const std::pair<std::string, std::string> cases[] = {
        {"/nonexistent/lumarixd.conf",
         "/nonexistent/lumarixd.conf: cannot be read: No such file or directory"},
        {"/dev/zero", "/dev/zero: is not a regular file"},
        {dir.Root(), dir.Root() + ": is not a regular file"},
        {large, large + ": is larger than 64 KiB"},
        {noCa, noCa + ": ca_file '/nonexistent/ca.pem' cannot be read: No such file or directory"},
    };
    for (const auto& [path, error] : cases) {
        const auto r = LoadDaemonConfig(path, AnyLink);
        EXPECT_FALSE(r.config) << path;
        EXPECT_EQ(r.error, error);
    }
    EXPECT_TRUE(LoadDaemonConfig(dir.Write("ok", device), AnyLink).config);
}

TEST(DaemonConfig, InstalledExampleIsAccepted) {
    const auto r = LoadDaemonConfig(EXAMPLE_CONFIG, AnyLink);
    ASSERT_TRUE(r.config) << r.error;
    EXPECT_EQ(r.config->broker.commands, DefaultCommands());
}

TEST(DaemonConfig, PasswordFromFileFirstLineElseEnvironmentOnlyWithUser) {
    TempDir dir;
    BrokerConfig b;
    b.user = "bridge";
    b.passwordFile = dir.Write("pw", "s3cret\r\nignored\n");
    chmod(b.passwordFile.c_str(), 0604);
    EXPECT_FALSE(ReadBrokerPassword(b).password);
    EXPECT_EQ(ReadBrokerPassword(b).error,
              b.passwordFile +
                  ": other users can read or change it, so the password is no secret: " +
                  "make it private with chmod 600 " + b.passwordFile);
    chmod(b.passwordFile.c_str(), 0640);
    EXPECT_EQ(ReadBrokerPassword(b).password, "s3cret");

    b.passwordFile = dir.Write("empty", "");
    chmod(b.passwordFile.c_str(), 0600);
    EXPECT_FALSE(ReadBrokerPassword(b).password);
    EXPECT_EQ(ReadBrokerPassword(b).error, b.passwordFile + ": holds no password");

    b.passwordFile.clear();
    setenv(kPasswordVariable, "from-env", 1);
    EXPECT_EQ(ReadBrokerPassword(b).password, "from-env");
    b.user.clear();
    EXPECT_FALSE(ReadBrokerPassword(b).password);
    unsetenv(kPasswordVariable);
}

}  // namespace
