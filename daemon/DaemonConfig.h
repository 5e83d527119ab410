#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "daemon/CommandSet.h"
#include "daemon/users/Users.h"

// What lumarixd reads from its INI file. Keys outside a section or misspelt are errors, so that a
// setting never goes unnoticed; the password itself is never part of the file.
struct BrokerConfig {
    std::string host = "localhost";
    int port = 1883;
    std::string clientId = "lumarixd";  // the service adds a suffix of its own
    std::string user;
    std::string passwordFile;
    bool tls = false;
    std::string caFile;
    std::string topicPrefix = "lumarix";
    std::string discoveryPrefix = "homeassistant";
    CommandSet commands = DefaultCommands();  // of every device without a list of its own
};

// One `listen` entry taken apart: the address without brackets, and the port.
struct ListenAddress {
    std::string address;
    int port = 0;
    bool operator==(const ListenAddress&) const = default;
};
// An entry as [http] takes it; none for anything else.
std::optional<ListenAddress> SplitListenAddress(std::string_view text);

struct DeviceConfig {
    std::string id;                      // from [device.ID]; letters, digits, '_' and '-'
    std::string link;                    // COM3, /dev/ttyUSB0, udp:10.0.0.5 or udp:10.0.0.5:5000
    int line = 0;                        // line of the section header, for messages about it
    std::optional<CommandSet> commands;  // instead of the [broker] list
    // What the site shows of the device, when the file sets it (else the site's own record).
    // (Initialised, so that a brace list of the fields above stays complete.)
    std::optional<std::string> displayName = std::nullopt;
    std::optional<std::string> room = std::nullopt;
    std::optional<std::string> rack = std::nullopt;
    // The open router protocol's port for this device (none: not served), and the role of its
    // clients, who bring no credentials.
    std::optional<ListenAddress> videohubListen = std::nullopt;
    Role videohubRole = Role::Operator;
};

// [http]: the HTTP API, its live events and the browser panel.
struct HttpConfig {
    // ADDRESS:PORT, one or more: an IPv4 address (127.0.0.1:8080) or an IPv6 one in brackets
    // ([::1]:8080), never a host name, so that what the service listens on is what the file says.
    std::vector<std::string> listen{"127.0.0.1:8080"};
    std::string certFile;  // both or neither: TLS
    std::string keyFile;
    int sessionIdleMinutes = 30;  // a browser session ends after this long unused
};

// [site]: where the site keeps its database and users, and how much history.
struct SiteConfig {
    std::string stateFolder;    // empty: the service's state folder; else an absolute path
    int historyDays = 90;       // 0: no limit by age
    int historyCount = 100000;  // 0: no limit by count
};

// The folder of the site's database, users and MQTT client suffix: `state_folder` when [site]
// names one, else the service's state folder (ServiceStateFolder); empty with `error` when
// there is none.
std::string SiteStateFolder(const SiteConfig& site, std::string& error);

// At least one front end: [broker], [http], a device's videohub_listen, or several.
struct DaemonConfig {
    std::optional<BrokerConfig> broker;  // none: no MQTT
    std::optional<HttpConfig> http;      // none: no HTTP side
    SiteConfig site;
    std::vector<DeviceConfig> devices;  // in the order of the file
};

struct ConfigResult {
    std::optional<DaemonConfig> config;
    std::string error;  // "FILE:LINE: what is wrong", or "FILE: what is wrong"
};

// Checks one device link text; an empty answer means it is usable, else the reason it is not.
using LinkCheck = std::string (*)(std::string_view link);

// Parses the text of a configuration file; `fileName` only names it in messages.
ConfigResult ParseDaemonConfig(std::string_view text, std::string_view fileName,
                               LinkCheck checkLink);

// A configuration is a few hundred bytes; a larger file is some other file.
inline constexpr std::size_t kMaxConfigBytes = 64 * 1024;
// A certificate chain or key file; anything larger is some other file.
inline constexpr std::size_t kMaxCertificateBytes = 1024 * 1024;

// Reads and parses a file; a file that cannot be read, is no regular file or is larger than
// kMaxConfigBytes is an error of its own, and so is a ca_file, cert_file or key_file that cannot
// be read.
ConfigResult LoadDaemonConfig(const std::string& path, LinkCheck checkLink);

// The broker password, used only with a user: the first line of `password_file` when one is
// given, else the environment's LUMARIXD_MQTT_PASSWORD, else none. A password file that other
// users may read is refused. Errors name the file, never its contents.
struct PasswordResult {
    std::optional<std::string> password;
    std::string error;
};
inline constexpr const char* kPasswordVariable = "LUMARIXD_MQTT_PASSWORD";
PasswordResult ReadBrokerPassword(const BrokerConfig& broker);
