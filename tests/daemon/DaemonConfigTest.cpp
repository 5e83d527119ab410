/*
 * Checks how configuration text becomes either a config with its defaults filled in or an error
 * that names the file and, where one line is at fault, that line. Parse hands text straight to
 * ParseDaemonConfig, while the tests of files go through LoadDaemonConfig, which also looks at the
 * certificate and key files a configuration names. AnyLink takes the place of the link check in
 * both, so no port or device is needed. SplitListenAddress and ReadBrokerPassword are tested on
 * their own, the latter with file modes and an environment variable.
 */
#include "daemon/DaemonConfig.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "tests/support/TempDir.h"

namespace {

// An empty string means that the link is accepted; other text is the reason for refusing it, which
// the parser puts after the link's name, as in "link 'bad': not a link". Real link syntax is not
// tested here.
std::string AnyLink(std::string_view link) {
    return link == "bad" ? "not a link" : "";
}

// The name d.conf only labels the errors, as in "d.conf:2: ..."; no file of that name is opened.
ConfigResult Parse(const std::string& text) {
    return ParseDaemonConfig(text, "d.conf", AnyLink);
}

// Spaces around '=' are optional, as port=8883 shows, and lines starting with '#' or ';' are
// comments. The numbers and names differ from the defaults, so a key that was read but not stored
// would show.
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
    ASSERT_TRUE(r.config->broker);
    const auto& b = *r.config->broker;
    EXPECT_EQ(b.host, "mqtt.example.net");
    EXPECT_EQ(b.port, 8883);
    EXPECT_EQ(b.clientId, "rack-1");
    EXPECT_EQ(b.user, "bridge");
    EXPECT_EQ(b.passwordFile, "/etc/lumarix/pw");
    EXPECT_TRUE(b.tls);
    EXPECT_EQ(b.caFile, "/etc/ssl/ca.pem");
    EXPECT_EQ(b.topicPrefix, "site/av");
    EXPECT_EQ(b.discoveryPrefix, "hub");
    // The size is asserted first because the lines below index the vector. lobby comes before
    // hall-2 although it sorts after it, so this order can only be that of the file.
    ASSERT_EQ(r.config->devices.size(), 2u);
    EXPECT_EQ(r.config->devices[0].id, "lobby");
    EXPECT_EQ(r.config->devices[0].link, "udp:10.0.0.5");
    EXPECT_EQ(r.config->devices[1].id, "hall-2");
    EXPECT_EQ(r.config->devices[1].link, "COM3");
}

// A section header alone is enough to switch a front end on, here with its default values. The
// device still needs its link, which has no default.
TEST(DaemonConfig, EmptySectionsTakeTheDefaults) {
    const auto r = Parse("[broker]\n[http]\n[site]\n[device.a]\nlink = /dev/ttyUSB0\n");
    ASSERT_TRUE(r.config) << r.error;
    ASSERT_TRUE(r.config->broker);
    const auto& b = *r.config->broker;
    EXPECT_EQ(b.host, "localhost");
    EXPECT_EQ(b.port, 1883);
    EXPECT_EQ(b.topicPrefix, "lumarix");
    EXPECT_EQ(b.discoveryPrefix, "homeassistant");
    EXPECT_FALSE(b.tls);
    EXPECT_EQ(b.commands, DefaultCommands());
    ASSERT_TRUE(r.config->http);
    // By default HTTP listens on the loopback address only, so reaching it from another machine
    // takes an explicit listen line.
    EXPECT_EQ(r.config->http->listen, std::vector<std::string>{"127.0.0.1:8080"});
    EXPECT_EQ(r.config->http->certFile, "");
    EXPECT_EQ(r.config->http->sessionIdleMinutes, 30);
    EXPECT_EQ(r.config->site.stateFolder, "");
    EXPECT_EQ(r.config->site.historyDays, 90);
    EXPECT_EQ(r.config->site.historyCount, 100000);
    // An unset display name stays absent and is not filled in with the device ID, so code that
    // shows a name has to handle the missing one.
    EXPECT_FALSE(r.config->devices[0].displayName);
}

// Each front end is there only when its section is: a site without MQTT runs HTTP alone, and
// the other way round.
TEST(DaemonConfig, FrontEndsAreTheSectionsGiven) {
    const std::string device = "[device.a]\nlink = COM1\n";
    const struct {
        std::string text;
        bool broker, http;
    } cases[] = {
        {"[broker]\n" + device, true, false},
        {"[http]\n" + device, false, true},
        {device + "[http]\n[broker]\nhost = 127.0.0.1\n", true, true},
    };
    // The third text puts [http] and [broker] after the device, so the sections may stand in a
    // different order than in the other tests.
    for (const auto& c : cases) {
        const auto r = Parse(c.text);
        ASSERT_TRUE(r.config) << r.error;
        EXPECT_EQ(r.config->broker.has_value(), c.broker) << c.text;
        EXPECT_EQ(r.config->http.has_value(), c.http) << c.text;
    }
}

// Neither [broker] nor [http] is given, yet the text is accepted: one device with videohub_listen
// counts as a way to reach the service. The role falls back to Operator where the key is missing,
// as for hall, and the brackets of [::1]:9991 are gone from the stored address.
TEST(DaemonConfig, RouterPortsAreFrontEndsOfTheirDevices) {
    const auto r = Parse(
        "[device.hall]\nlink = COM1\nvideohub_listen = 0.0.0.0:9990\n"
        "[device.stage]\nlink = COM2\nvideohub_listen = [::1]:9991\nvideohub_role = viewer\n"
        "[device.store]\nlink = COM3\n");
    ASSERT_TRUE(r.config) << r.error;
    const auto& devices = r.config->devices;
    EXPECT_EQ(devices[0].videohubListen, (ListenAddress{"0.0.0.0", 9990}));
    EXPECT_EQ(devices[0].videohubRole, Role::Operator);
    EXPECT_EQ(devices[1].videohubListen, (ListenAddress{"::1", 9991}));
    EXPECT_EQ(devices[1].videohubRole, Role::Viewer);
    // A device without the key gets no port of its own, even though its neighbours have one.
    EXPECT_FALSE(devices[2].videohubListen);
    EXPECT_FALSE(r.config->broker);
    EXPECT_FALSE(r.config->http);
}

// The listen list may be separated by commas, spaces or both. A 0 for history_days is a valid
// setting that means no limit, and an empty value is allowed for rack, unlike for cert_file, which
// must name a file.
TEST(DaemonConfig, HttpAndSiteKeys) {
    const auto r = Parse(
        "[http]\n"
        "listen = 127.0.0.1:8080, [::1]:8443  10.1.2.3:80\n"
        "cert_file = /etc/lumarix/site.crt\n"
        "key_file = /etc/lumarix/site.key\n"
        "session_idle_minutes = 240\n"
        "[site]\n"
        "state_folder = /srv/lumarix\n"
        "history_days = 0\n"
        "history_count = 500\n"
        "[device.hall]\n"
        "link = COM1\n"
        "display_name = Grand hall \xc3\xa9\n"
        "room = Hall\n"
        "rack = \n");
    ASSERT_TRUE(r.config) << r.error;
    // value() throws when the section is missing, so the test fails there and does not read an
    // empty optional.
    const HttpConfig& h = r.config->http.value();
    // The entries stay as they were written, brackets included, while videohub_listen is stored
    // already split into address and port.
    EXPECT_EQ(h.listen, (std::vector<std::string>{"127.0.0.1:8080", "[::1]:8443", "10.1.2.3:80"}));
    EXPECT_EQ(h.certFile, "/etc/lumarix/site.crt");
    EXPECT_EQ(h.keyFile, "/etc/lumarix/site.key");
    EXPECT_EQ(h.sessionIdleMinutes, 240);
    EXPECT_EQ(r.config->site.stateFolder, "/srv/lumarix");
    EXPECT_EQ(r.config->site.historyDays, 0);
    EXPECT_EQ(r.config->site.historyCount, 500);
    const DeviceConfig& d = r.config->devices[0];
    EXPECT_EQ(d.displayName, "Grand hall \xc3\xa9");
    EXPECT_EQ(d.room, "Hall");
    EXPECT_EQ(d.rack, "");
    EXPECT_FALSE(r.config->broker);
}

// The port must be a whole number from 1 to 65535 with nothing after it, so 0, 65536 and 80x fail.
// Brackets are for IPv6 alone: they mark where the address ends, since [fd00::5:1]:80 has colons
// on both sides of that point. The short form 127.1 and a zone such as %eth0 are refused as well.
TEST(DaemonConfig, ListenAddressesAreLiteralAddressesWithAPort) {
    const struct {
        const char* text;
        std::optional<ListenAddress> split;
    } cases[] = {
        {"127.0.0.1:8080", ListenAddress{"127.0.0.1", 8080}},
        {"0.0.0.0:1", ListenAddress{"0.0.0.0", 1}},
        {"[::1]:65535", ListenAddress{"::1", 65535}},
        {"[fd00::5:1]:80", ListenAddress{"fd00::5:1", 80}},
        {"localhost:8080", std::nullopt},  // a name: what it stands for may change
        {"127.0.0.1", std::nullopt},
        {"127.0.0.1:", std::nullopt},
        {"127.0.0.1:0", std::nullopt},
        {"127.0.0.1:65536", std::nullopt},
        {"127.0.0.1:80x", std::nullopt},
        {"127.1:80", std::nullopt},
        {"::1:8080", std::nullopt},  // without brackets the port is part of the address
        {"[127.0.0.1]:80", std::nullopt},
        {"[]:80", std::nullopt},
        {"[fe80::1%eth0]:80", std::nullopt},
        {":8080", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SplitListenAddress(c.text), c.split) << c.text;
    }
}

// A device's own commands line replaces the service's list and does not add to it. Device a lists
// power_off alone, so it refuses route although the service accepts it.
TEST(DaemonConfig, CommandsOfTheServiceAndOfOneDevice) {
    using Kind = DeviceCommand::Kind;
    const auto defaults = Parse("[broker]\n[device.a]\nlink = COM1\n");
    ASSERT_TRUE(defaults.config) << defaults.error;
    const auto r = Parse(
        "[broker]\ncommands = route,reset  defaults\n"
        "[device.a]\nlink = COM1\ncommands = power_off\n"
        "[device.b]\nlink = COM2\ncommands =\n"
        "[device.c]\nlink = COM3\n");
    ASSERT_TRUE(r.config) << r.error;
    const CommandSet service = r.config->broker->commands;
    const auto& devices = r.config->devices;
    // The columns are the built-in list, the list in [broker] and the list of device a. The single
    // word route covers both Route and RouteAll. Defaults and PowerOff are left out of the
    // built-in list, so they have to be asked for by name.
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
        EXPECT_EQ(Accepts(defaults.config->broker->commands, c.kind), c.byDefault)
            << CommandWord(c.kind);
        EXPECT_EQ(Accepts(service, c.kind), c.service) << CommandWord(c.kind);
        // value() requires that device a has a list; device c has none, which is why it is checked
        // separately below.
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
        // It was a level of earlier versions' availability topic, which the service clears.
        {"[broker]\nclient_id = site#2\n" + device,
         "d.conf:2: 'client_id' must be one topic level"},
        {"[broker]\nclient_id = a/b\n" + device, "d.conf:2: 'client_id' must be one topic level"},
        {"[broker\n" + device, "d.conf:1: a section header ends with ']'"},
        {"[brokers]\n" + device, "d.conf:1: unknown section [brokers] (expected [broker], [http],"},
        {"[device.a b]\nlink = COM1\n", "d.conf:1: a device ID"},
        {"[device.]\nlink = COM1\n", "d.conf:1: a device ID"},
        {"[device.bridge]\nlink = COM1\n", "d.conf:1: 'bridge' is no device ID"},
        {device + "[device.a]\nlink = COM2\n",
         "d.conf:3: [device.a] is given twice (first on line 1)"},
        {"[device.a]\nlink = bad\n", "d.conf:2: link 'bad': not a link"},
        {"[device.a]\nport = 1\n", "d.conf:2: unknown key 'port' in [device.a]"},
        {"[device.a]\nlink = COM1\nroom = \x1b[2J\n", "d.conf:3: 'room' is not taken: Control"},
        {"[device.a]\nlink = COM1\ndisplay_name = " + std::string(33, 'x') + "\n",
         "d.conf:3: 'display_name' is not taken: A name has at most 32 characters."},
        {"[device.a]\nlink = COM1\nrack = \xff\n",
         "d.conf:3: 'rack' is not taken: A name must be UTF-8 text."},
        {"[broker]\ncommands = route, factory_reset\n" + device,
         "d.conf:2: 'commands' knows no command 'factory_reset' (expected route, edid,"},
        {"[device.a]\nlink = COM1\ncommands = routes\n",
         "d.conf:3: 'commands' knows no command 'routes'"},
        {"[device.a]\n\n[device.b]\nlink = COM1\n", "d.conf:1: [device.a] has no link"},
        {"[device.a]\nlink\n", "d.conf:2: expected \"key = value\""},
        {"[broker]\n", "d.conf: no device"},
        {"[device.a]\nlink = COM1\n[site]\n",
         "d.conf: neither [broker] nor [http] is given, nor a device's videohub_listen, so "
         "nothing could reach the devices"},
        {"[device.a]\nlink = COM1\nvideohub_listen = 9990\n",
         "d.conf:3: 'videohub_listen' takes one ADDRESS:PORT with an IPv4 address (0.0.0.0:9990)"},
        {"[device.a]\nlink = COM1\nvideohub_listen = 0.0.0.0:9990, 0.0.0.0:9991\n",
         "d.conf:3: 'videohub_listen' takes one ADDRESS:PORT"},
        {"[http]\n" + device + "videohub_role = boss\n",
         "d.conf:4: 'videohub_role' takes viewer, operator, installer or admin, not 'boss'"},
        {"[device.a]\nlink = COM1\nvideohub_listen = 0.0.0.0:9990\n[device.b]\nlink = COM2\n"
         "videohub_listen = 0.0.0.0:9990\n",
         "d.conf:4: [device.b] has the videohub_listen of [device.a]: each device needs a port of "
         "its own"},
        {"[http]\ncert_file = /c\n" + device, "d.conf: cert_file is given but no key_file"},
        {"[http]\nkey_file = /k\n" + device, "d.conf: key_file is given but no cert_file"},
        {"[http]\ncert_file =\n" + device, "d.conf:2: 'cert_file' must name a file"},
        {"[http]\nlisten = localhost:8080\n" + device,
         "d.conf:2: 'listen' takes ADDRESS:PORT with an IPv4 address (127.0.0.1:8080) or an IPv6 "
         "address in brackets ([::1]:8080), not 'localhost:8080'"},
        {"[http]\nlisten = 127.0.0.1:80, ::1:80\n" + device, "d.conf:2: 'listen' takes"},
        {"[http]\nlisten = , \n" + device,
         "d.conf:2: 'listen' must name at least one ADDRESS:PORT"},
        {"[http]\nlisten = 127.0.0.1:80 127.0.0.1:80\n" + device,
         "d.conf:2: 'listen' names 127.0.0.1:80 twice"},
        {"[http]\nsession_idle_minutes = 0\n" + device,
         "d.conf:2: 'session_idle_minutes' must be a number of minutes from 1 to 10080"},
        {"[http]\ntls = on\n" + device, "d.conf:2: unknown key 'tls' in [http]"},
        {"[http]\n[http]\n" + device, "d.conf:2: [http] is given twice"},
        {"[site]\nstate_folder = state\n" + device,
         "d.conf:2: 'state_folder' must be an absolute path"},
        {"[site]\nhistory_days = -1\n" + device,
         "d.conf:2: 'history_days' must be a number of days (0: no limit) from 0 to 36600"},
        {"[site]\nhistory_count = many\n" + device,
         "d.conf:2: 'history_count' must be a number of changes (0: no limit) from 0 to"},
        {"[site]\n[site]\n" + device, "d.conf:2: [site] is given twice"},
        {"[broker]\nca_file = /x\n" + device, "d.conf: ca_file is given but tls is off"},
        {"[broker]\npassword_file = /x\n" + device, "d.conf: password_file is given but no user"},
    };
    for (const auto& c : cases) {
        const auto r = Parse(c.text);
        EXPECT_FALSE(r.config) << c.text;
        // Only the start of the message has to match, so long explanations need not be repeated in
        // the table; a row that ends early does not check the rest.
        EXPECT_EQ(r.error.rfind(c.error, 0), 0u) << "got: " << r.error << "\nfor: " << c.text;
    }
}

TEST(DaemonConfig, FilesThatAreNoConfigurationAreRefusedWithoutReadingThem) {
    TempDir dir;
    const std::string device = "[broker]\n[device.a]\nlink = COM1\n";
    // The 32 bytes of valid configuration come first and the '#' characters form one long comment
    // after them, so the text would parse if it were short enough. Only its size, 32 bytes over
    // the limit, can be the reason for refusing it.
    const std::string large = dir.Write("large", device + std::string(kMaxConfigBytes, '#'));
    // The text itself is valid, so the error has to come from looking for the CA file. Parse would
    // not do here: the tests above give it paths that need not exist.
    const std::string noCa = dir.Write(
        "noca", "[broker]\ntls = on\nca_file = /nonexistent/ca.pem\n[device.a]\nlink = COM1\n");
    // The content is no real certificate. Loading needs the file to be readable and leaves its
    // content unchecked, as the last case of this test shows.
    const std::string cert = dir.Write("site.crt", "certificate");
    const std::string noKey = dir.Write(
        "nokey", "[http]\ncert_file = " + cert + "\nkey_file = /nonexistent/site.key\n" + device);
    // /dev/zero opens without error and never ends, so its type has to be checked before it is
    // read. A folder is refused by the same rule.
    const std::pair<std::string, std::string> cases[] = {
        {"/nonexistent/lumarixd.conf",
         "/nonexistent/lumarixd.conf: cannot be read: No such file or directory"},
        {"/dev/zero", "/dev/zero: is not a regular file"},
        {dir.Root(), dir.Root() + ": is not a regular file"},
        {large, large + ": is larger than 64 KiB"},
        {noCa, noCa + ": ca_file '/nonexistent/ca.pem' cannot be read: No such file or directory"},
        {noKey,
         noKey + ": key_file '/nonexistent/site.key' cannot be read: No such file or directory"},
    };
    for (const auto& [path, error] : cases) {
        const auto r = LoadDaemonConfig(path, AnyLink);
        EXPECT_FALSE(r.config) << path;
        // The whole message is compared here, unlike in the table of parse errors, so the system's
        // own reason at its end counts as well.
        EXPECT_EQ(r.error, error);
    }
    // The counterpart of the refusals: the same device text loads when nothing pads it, and TLS
    // loads once both named files exist. One file serves as certificate and key, so the two are
    // not compared at this stage.
    EXPECT_TRUE(LoadDaemonConfig(dir.Write("ok", device), AnyLink).config);
    const std::string tls = "[http]\ncert_file = " + cert + "\nkey_file = " + cert + "\n" + device;
    EXPECT_TRUE(LoadDaemonConfig(dir.Write("tls", tls), AnyLink).config);
}

// Keeps the example in step with the parser: a key that is renamed or no longer accepted makes
// this fail. A commands line in the example has to equal the built-in list too, so a change to
// DefaultCommands may need one there.
TEST(DaemonConfig, InstalledExampleIsAccepted) {
    const auto r = LoadDaemonConfig(EXAMPLE_CONFIG, AnyLink);
    ASSERT_TRUE(r.config) << r.error;
    ASSERT_TRUE(r.config->broker);
    EXPECT_EQ(r.config->broker->commands, DefaultCommands());
}

TEST(DaemonConfig, PasswordFromFileFirstLineElseEnvironmentOnlyWithUser) {
    TempDir dir;
    BrokerConfig b;
    b.user = "bridge";
    b.passwordFile = dir.Write("pw", "s3cret\r\nignored\n");
    // The mode is set explicitly because the umask would otherwise decide it. 0604 lets other
    // users read the file, which is enough to refuse it before its content is used.
    chmod(b.passwordFile.c_str(), 0604);
    EXPECT_FALSE(ReadBrokerPassword(b).password);
    EXPECT_EQ(ReadBrokerPassword(b).error,
              b.passwordFile +
                  ": other users can read or change it, so the password is no secret: " +
                  "make it private with chmod 600 " + b.passwordFile);
    // Reading by the group is allowed, so a service account can get at the file through its group.
    // Of "s3cret\r\nignored\n" only the first line counts, and its carriage return is dropped as
    // well; left in, it would become part of the password.
    chmod(b.passwordFile.c_str(), 0640);
    EXPECT_EQ(ReadBrokerPassword(b).password, "s3cret");

    b.passwordFile = dir.Write("empty", "");
    // Made private first, so that the emptiness of the file is the reason for the error and not
    // its mode.
    chmod(b.passwordFile.c_str(), 0600);
    EXPECT_FALSE(ReadBrokerPassword(b).password);
    EXPECT_EQ(ReadBrokerPassword(b).error, b.passwordFile + ": holds no password");

    // Without a file the environment variable is used. The 1 passed to setenv overwrites a value
    // the variable may already have, so the test does not depend on the shell that runs it.
    b.passwordFile.clear();
    setenv(kPasswordVariable, "from-env", 1);
    EXPECT_EQ(ReadBrokerPassword(b).password, "from-env");
    // The variable is still set, so this shows that no password is taken from it when there is no
    // user to go with it.
    b.user.clear();
    EXPECT_FALSE(ReadBrokerPassword(b).password);
    // The environment belongs to the whole process, so a variable left behind would reach later
    // tests in the same run.
    unsetenv(kPasswordVariable);
}

}  // namespace
