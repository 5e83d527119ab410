/*
 * Turns the daemon's INI text into a DaemonConfig, or into one error text that names the file and,
 * where there is one, the line. LoadDaemonConfig reads the file within a size limit and hands the
 * text to a Parser, which goes line by line: a header chooses the section, and a key is looked up
 * in that section's table of setters. A setter answers with an empty string when it has stored the
 * value, else with the reason it refuses, and the first refusal ends the parse. Rules that span
 * several keys or sections are checked after the last line. The broker password takes a separate
 * path through ReadBrokerPassword.
 */
#include "daemon/DaemonConfig.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>

#include "common/app/StateFolder.h"
#include "common/serial/UniqueFd.h"
#include "daemon/site/SiteNames.h"

namespace {

// The result is a view into `s`, so it lives no longer than the text behind it. '\r' counts as
// blank, which lets a file with CRLF line ends parse like any other; '\n' is not listed because
// Parse has already cut the text there.
std::string_view Trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

// Compares plain ASCII ranges instead of asking isalnum, so the answer does not depend on the
// locale, and a byte of a UTF-8 letter is refused.
bool IsIdCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

// A topic level of the user's choosing: no wildcards, no level separator, not empty.
bool IsTopicText(std::string_view s) {
    // A '/' inside the text is allowed, so "home/lights" passes while "/home" and "home/" do not.
    // The empty test must come first, since front() and back() need at least one character.
    return !s.empty() && s.find_first_of("+#") == std::string_view::npos && s.front() != '/' &&
           s.back() != '/';
}

// The whole text must be the number: from_chars skips no blanks and takes no '+', and comparing
// `end` refuses a tail, as in "80x". A value too large for int is reported through `ec`, and an
// empty text is too, so neither reaches the range test as a number.
std::optional<int> Number(std::string_view s, int lowest, int highest) {
    int value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc{} || end != s.data() + s.size() || value < lowest || value > highest) {
        return std::nullopt;
    }
    return value;
}

std::optional<int> Port(std::string_view s) {
    return Number(s, 1, 65535);
}

// Matching is exact and in lower case: "on" is taken, "On" gives no value and the key is refused.
std::optional<bool> OnOff(std::string_view s) {
    for (const char* on : {"on", "yes", "true", "1"}) {
        if (s == on) {
            return true;
        }
    }
    for (const char* off : {"off", "no", "false", "0"}) {
        if (s == off) {
            return false;
        }
    }
    return std::nullopt;
}

// Words separated by commas or spaces.
std::vector<std::string_view> Words(std::string_view list) {
    // The words are views into `list`, not copies. For ", a,  b" the loop drops the leading
    // separators, takes "a", drops the next run and takes "b", so repeated or trailing separators
    // never yield an empty word.
    std::vector<std::string_view> words;
    while (!list.empty()) {
        const auto start = list.find_first_not_of(", \t");
        if (start == std::string_view::npos) {
            break;
        }
        list.remove_prefix(start);
        const auto end = list.find_first_of(", \t");
        words.push_back(list.substr(0, end));
        // The last word has no separator after it, so `end` is npos; removing that many characters
        // would run past the view, hence the size instead.
        list.remove_prefix(end == std::string_view::npos ? list.size() : end);
    }
    return words;
}

// One key of a section: stores the value or returns why it is not accepted.
template <typename Section>
using Setter = std::function<std::string(Section&, std::string_view)>;
// A list searched from the front, with keys as views. The tables below fill it with string
// literals, which live as long as the program, so the views stay valid.
template <typename Section>
using KeyTable = std::vector<std::pair<std::string_view, Setter<Section>>>;

// Accepts any value, an empty one included: "user =" leaves the field as if the key were not
// there. The value is copied because `v` points into the file's text, which is gone once loading
// ends.
template <typename Section>
std::string Text(std::string Section::*field, Section& section, std::string_view v) {
    section.*field = std::string(v);
    return {};
}

// Unlike Text, refuses an empty value, so "cert_file =" is an error of its own at that line and
// does not pass for a key left out.
template <typename Section>
std::string FileName(std::string Section::*field, Section& section, std::string_view v) {
    return v.empty() ? std::string("must name a file") : Text(field, section, v);
}

// A whole number from `lowest` to `highest`; `what` says what it counts, in the refusal.
template <typename Section>
Setter<Section> Count(int Section::*field, int lowest, int highest, const std::string& what) {
    // Captures by value: the setter is kept in a static table and runs long after the arguments of
    // Count, `what` among them, have gone.
    return [=](Section& section, std::string_view v) {
        const auto n = Number(v, lowest, highest);
        if (!n) {
            return "must be a number of " + what + " from " + std::to_string(lowest) + " to " +
                   std::to_string(highest);
        }
        section.*field = *n;
        return std::string();
    };
}

// Serves both topic prefixes; the field is written only after the check, so a refused value leaves
// the old one in place.
std::string Topic(std::string BrokerConfig::*field, BrokerConfig& b, std::string_view v) {
    if (!IsTopicText(v)) {
        return "must be a topic without '+', '#' or a '/' at either end";
    }
    b.*field = std::string(v);
    return {};
}

// Built at the first call and then shared by later parses. The setters hold no section of their
// own; they get the one to fill as an argument, which is what makes the sharing possible.
const KeyTable<BrokerConfig>& BrokerKeys() {
    using namespace std::placeholders;
    static const KeyTable<BrokerConfig> keys{
        {"host",
         [](BrokerConfig& b, std::string_view v) {
             return v.empty() ? std::string("must name the broker's host")
                              : Text(&BrokerConfig::host, b, v);
         }},
        {"port",
         [](BrokerConfig& b, std::string_view v) {
             const auto p = Port(v);
             if (!p) {
                 return std::string("must be a number from 1 to 65535");
             }
             b.port = *p;
             return std::string();
         }},
        {"client_id",
         [](BrokerConfig& b, std::string_view v) {
             // It is a level of the service's availability topic (the last will).
             return !IsTopicText(v) || v.find('/') != std::string_view::npos
                        ? std::string("must be one topic level: not empty, no '+', '#' or '/'")
                        : Text(&BrokerConfig::clientId, b, v);
         }},
        {"user", std::bind(Text<BrokerConfig>, &BrokerConfig::user, _1, _2)},
        {"password_file", std::bind(Text<BrokerConfig>, &BrokerConfig::passwordFile, _1, _2)},
        {"tls",
         [](BrokerConfig& b, std::string_view v) {
             const auto on = OnOff(v);
             if (!on) {
                 return std::string("must be on or off");
             }
             b.tls = *on;
             return std::string();
         }},
        {"ca_file", std::bind(Text<BrokerConfig>, &BrokerConfig::caFile, _1, _2)},
        {"topic_prefix", std::bind(Topic, &BrokerConfig::topicPrefix, _1, _2)},
        {"discovery_prefix", std::bind(Topic, &BrokerConfig::discoveryPrefix, _1, _2)},
        {"commands",
         [](BrokerConfig& b, std::string_view v) {
             std::string why;
             const auto set = ParseCommandSet(v, why);
             // Without a result the list already there is kept, but it is `why` that decides: a
             // text in it makes the parser refuse the key, an empty one accepts it.
             b.commands = set.value_or(b.commands);
             return why;
         }},
    };
    return keys;
}

// Collects into a local list and replaces http.listen only at the end, so the built-in default
// address does not stay beside the ones the file names.
std::string Listen(HttpConfig& http, std::string_view v) {
    std::vector<std::string> listen;
    for (const std::string_view word : Words(v)) {
        if (!SplitListenAddress(word)) {
            return "takes ADDRESS:PORT with an IPv4 address (127.0.0.1:8080) or an IPv6 address "
                   "in brackets ([::1]:8080), not '" +
                   std::string(word) + "'";
        }
        // Compares the entries as written, before any parsing, so it finds the same text given
        // twice.
        if (std::find(listen.begin(), listen.end(), word) != listen.end()) {
            return "names " + std::string(word) + " twice";
        }
        listen.emplace_back(word);
    }
    if (listen.empty()) {
        return "must name at least one ADDRESS:PORT";
    }
    http.listen = std::move(listen);
    return {};
}

// The idle limit runs from 1 minute to 7 * 24 * 60 = 10080, which is one week; 0 is refused, so it
// cannot be used to mean "no limit" as in [site].
const KeyTable<HttpConfig>& HttpKeys() {
    using namespace std::placeholders;
    static const KeyTable<HttpConfig> keys{
        {"listen", Listen},
        {"cert_file", std::bind(FileName<HttpConfig>, &HttpConfig::certFile, _1, _2)},
        {"key_file", std::bind(FileName<HttpConfig>, &HttpConfig::keyFile, _1, _2)},
        {"session_idle_minutes", Count(&HttpConfig::sessionIdleMinutes, 1, 7 * 24 * 60, "minutes")},
    };
    return keys;
}

// Both history limits take 0 as "no limit", which is why their range starts there; the upper end
// for days is 100 * 366 = 36600.
const KeyTable<SiteConfig>& SiteKeys() {
    static const KeyTable<SiteConfig> keys{
        {"state_folder",
         [](SiteConfig& site, std::string_view v) {
             // The service leaves its working folder when it detaches.
             return v.empty() || v.front() != '/' ? std::string("must be an absolute path")
                                                  : Text(&SiteConfig::stateFolder, site, v);
         }},
        {"history_days", Count(&SiteConfig::historyDays, 0, 100 * 366, "days (0: no limit)")},
        {"history_count",
         Count(&SiteConfig::historyCount, 0, 100'000'000, "changes (0: no limit)")},
    };
    return keys;
}

// A name the site shows for the device; empty for none.
Setter<DeviceConfig> SiteName(std::optional<std::string> DeviceConfig::*field) {
    // The field is an optional, so a key that is given differs from one left out, even if the
    // stored name is empty. `field` is captured by value, as the setter outlives this call.
    return [=](DeviceConfig& device, std::string_view v) {
        if (const std::string why = CheckSiteName(v); !why.empty()) {
            return "is not taken: " + why;
        }
        device.*field = std::string(v);
        return std::string();
    };
}

const KeyTable<DeviceConfig>& DeviceKeys() {
    static const KeyTable<DeviceConfig> keys{
        {"commands",
         [](DeviceConfig& device, std::string_view v) {
             std::string why;
             // Stored as an optional of the device's own: a device without this key keeps none,
             // which is how the [broker] list comes to apply to it.
             device.commands = ParseCommandSet(v, why);
             return why;
         }},
        {"display_name", SiteName(&DeviceConfig::displayName)},
        {"room", SiteName(&DeviceConfig::room)},
        {"rack", SiteName(&DeviceConfig::rack)},
        {"videohub_listen",
         [](DeviceConfig& device, std::string_view v) {
             // A text that cannot be split leaves no value here, and the same optional then
             // decides between acceptance and the refusal.
             device.videohubListen = SplitListenAddress(v);
             return device.videohubListen
                        ? std::string()
                        : "takes one ADDRESS:PORT with an IPv4 address (0.0.0.0:9990) or an IPv6 "
                          "address in brackets ([::]:9990), not '" +
                              std::string(v) + "'";
         }},
        {"videohub_role",
         [](DeviceConfig& device, std::string_view v) {
             const std::optional<Role> role = ParseRole(v);
             // An unknown role leaves the previous one in place, so the field holds a valid role
             // at any time; the refusal comes from `role` being empty.
             device.videohubRole = role.value_or(device.videohubRole);
             return role ? std::string()
                         : "takes viewer, operator, installer or admin, not '" + std::string(v) +
                               "'";
         }},
    };
    return keys;
}

// Looks `key` up in `keys`: its refusal, or none when the table does not know it.
template <typename Section>
std::optional<std::string> SetKey(const KeyTable<Section>& keys, Section& section,
                                  const std::string& key, std::string_view value) {
    // Three outcomes: no value when the table lacks the key, an empty string when the value was
    // stored, a text when it was refused. Callers must test the optional before the string, or an
    // unknown key would pass for an accepted one.
    for (const auto& [name, set] : keys) {
        if (name == key) {
            return set(section, value);
        }
    }
    return std::nullopt;
}

constexpr const char* kSections = "[broker], [http], [site] or [device.ID]";

// Good for one parse: Parse moves the configuration out at the end, and seenKeys_ and the section
// flags are never reset for another text. fileName_ is a view, so the name must outlive the
// parser.
class Parser {
public:
    Parser(std::string_view fileName, LinkCheck checkLink)
        : fileName_(fileName), checkLink_(checkLink) {}

    ConfigResult Parse(std::string_view text) {
        int number = 0;
        while (!text.empty()) {
            const auto end = text.find('\n');
            const std::string_view raw = text.substr(0, end);
            // The last line may lack its '\n'. Without the test for npos, end + 1 would wrap round
            // to 0 and the loop would start again with the same text.
            text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
            ++number;
            if (!Line(Trim(raw), number)) {
                return {std::nullopt, error_};
            }
        }
        // The last section has no header after it to close it, so it is closed here. Finish comes
        // second because it judges the file as a whole.
        if (!EndSection() || !Finish()) {
            return {std::nullopt, error_};
        }
        return {std::move(config_), {}};
    }

private:
    enum class Section { None, Broker, Http, Site, Device };

    bool Fail(int line, const std::string& message) {
        error_ =
            std::string(fileName_) + (line > 0 ? ":" + std::to_string(line) : "") + ": " + message;
        return false;
    }

    bool Line(std::string_view line, int number) {
        // A comment takes a whole line. In "port = 1883 # default" the rest of the line belongs to
        // the value, and the number is refused.
        if (line.empty() || line.front() == '#' || line.front() == ';') {
            return true;
        }
        if (line.front() == '[') {
            return Header(line, number);
        }
        // Splits at the first '=', so a value may contain further ones: "user = a=b" gives the
        // value "a=b".
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) {
            return Fail(number, "expected \"key = value\", a [section] or a comment");
        }
        const std::string key(Trim(line.substr(0, eq)));
        const std::string_view value = Trim(line.substr(eq + 1));
        if (key.empty()) {
            return Fail(number, "a key is missing before '='");
        }
        // The key is noted before it is looked up, so a repeated key is refused and the later
        // value cannot silently replace the earlier one.
        if (!seenKeys_.insert(key).second) {
            return Fail(number, "'" + key + "' is given twice in this section");
        }
        switch (section_) {
            case Section::None:
                return Fail(number, "'" + key + "' stands before any section (" + kSections + ")");
            case Section::Broker:
                return BrokerKey(key, value, number);
            case Section::Http:
                // http has a value here: Header creates it before it sets section_ to Http. The
                // same holds for broker in BrokerKey.
                return Key(HttpKeys(), *config_.http, "[http]", key, value, number);
            case Section::Site:
                return Key(SiteKeys(), config_.site, "[site]", key, value, number);
            case Section::Device:
                return DeviceKey(key, value, number);
        }
        return true;
    }

    // A section that stands once in a file.
    bool Once(bool& seen, const std::string& name, Section section, int number) {
        // When this refuses, Header has already put a fresh section with defaults over the first
        // one; that does no harm, because the failed parse gives out no configuration.
        if (seen) {
            return Fail(number, "[" + name + "] is given twice");
        }
        seen = true;
        section_ = section;
        return true;
    }

    bool Header(std::string_view line, int number) {
        if (line.back() != ']') {
            return Fail(number, "a section header ends with ']'");
        }
        // Closes the section before while section_ and devices.back() still describe it. Later, a
        // device without a link would be hidden behind the next one.
        if (!EndSection()) {
            return false;
        }
        // The line starts with '[' and ends with ']', so it has at least two characters and the
        // length cannot go below zero. "[]" gives an empty name and ends as an unknown section; "[
        // broker ]" is trimmed to "broker".
        const std::string name(Trim(line.substr(1, line.size() - 2)));
        // Keys are unique within a section, not within the file: two devices may each have a link.
        seenKeys_.clear();
        if (name == "broker") {
            // Creating it at the header is what makes an empty [broker] count as given, with the
            // defaults of BrokerConfig.
            config_.broker.emplace();
            return Once(brokerSeen_, name, Section::Broker, number);
        }
        if (name == "http") {
            config_.http.emplace();
            return Once(httpSeen_, name, Section::Http, number);
        }
        if (name == "site") {
            return Once(siteSeen_, name, Section::Site, number);
        }
        constexpr std::string_view kDevice = "device.";
        if (name.rfind(kDevice, 0) == 0) {
            const std::string id = name.substr(kDevice.size());
            bool valid = !id.empty();
            for (const char c : id) {
                valid = valid && IsIdCharacter(c);
            }
            if (!valid) {
                return Fail(
                    number,
                    "a device ID (after \"device.\") is made of letters, digits, '_' and '-'");
            }
            // PREFIX/bridge/ holds the service's own topics.
            if (id == "bridge") {
                return Fail(number,
                            "'bridge' is no device ID: the service's own topics are "
                            "under PREFIX/bridge/");
            }
            for (const auto& d : config_.devices) {
                if (d.id == id) {
                    return Fail(number, "[device." + id + "] is given twice (first on line " +
                                            std::to_string(d.line) + ")");
                }
            }
            // Added at once, so the keys that follow find their device as devices.back(). The
            // header's line is kept for messages that can only be written later, such as a missing
            // link.
            DeviceConfig& device = config_.devices.emplace_back();
            device.id = id;
            device.line = number;
            section_ = Section::Device;
            return true;
        }
        return Fail(number, "unknown section [" + name + "] (expected " + kSections + ")");
    }

    template <typename Target>
    bool Key(const KeyTable<Target>& keys, Target& target, const std::string& section,
             const std::string& key, std::string_view value, int number) {
        const auto why = SetKey(keys, target, key, value);
        if (!why) {
            return Fail(number, "unknown key '" + key + "' in " + section);
        }
        // The setter's reason is written to follow the key's name: for "port" it reads "'port'
        // must be a number from 1 to 65535".
        return why->empty() ? true : Fail(number, "'" + key + "' " + *why);
    }

    bool BrokerKey(const std::string& key, std::string_view value, int number) {
        // Caught before the table, where it would be just an unknown key, to say where the
        // password belongs. The message leaves out the value, so the password does not reach a log
        // through it.
        if (key == "password") {
            return Fail(number,
                        "the password does not go into this file: name a password_file, or "
                        "set " +
                            std::string(kPasswordVariable) + " in the environment");
        }
        return Key(BrokerKeys(), *config_.broker, "[broker]", key, value, number);
    }

    bool DeviceKey(const std::string& key, std::string_view value, int number) {
        DeviceConfig& device = config_.devices.back();
        // The link is handled outside the table because its check is the function given to the
        // parser, and the table's setters, shared by all parses, have no access to that.
        if (key != "link") {
            const auto why = SetKey(DeviceKeys(), device, key, value);
            if (!why) {
                return Fail(number, "unknown key '" + key + "' in [device." + device.id +
                                        "] (expected link, commands, display_name, room or "
                                        "rack)");
            }
            return why->empty() ? true : Fail(number, "'" + key + "' " + *why);
        }
        const std::string why = checkLink_(value);
        if (!why.empty()) {
            return Fail(number, "link '" + std::string(value) + "': " + why);
        }
        device.link = std::string(value);
        return true;
    }

    bool EndSection() {
        // Only a device has a required key. An empty link counts as missing, and the message
        // points at the header, as there is no line of the key to name.
        if (section_ == Section::Device && config_.devices.back().link.empty()) {
            const auto& d = config_.devices.back();
            return Fail(d.line, "[device." + d.id + "] has no link (for example link = COM3)");
        }
        return true;
    }

    // Runs once everything is read, so the order of keys and sections does not matter: ca_file may
    // stand before tls, and a device before [broker].
    bool Finish() {
        const bool routerPorts =
            std::any_of(config_.devices.begin(), config_.devices.end(),
                        [](const DeviceConfig& d) { return d.videohubListen.has_value(); });
        if (!config_.broker && !config_.http && !routerPorts) {
            return Fail(0,
                        "neither [broker] nor [http] is given, nor a device's videohub_listen, "
                        "so nothing could reach the devices: add [broker] for MQTT (an empty one "
                        "takes the defaults), [http] for the HTTP API, or both");
        }
        for (auto d = config_.devices.begin(); d != config_.devices.end(); ++d) {
            const auto same = std::find_if(d + 1, config_.devices.end(), [&d](const auto& other) {
                // The first test is needed because two optionals without a value compare equal;
                // without it, two devices that serve no port would be reported as sharing one.
                return d->videohubListen && other.videohubListen == d->videohubListen;
            });
            if (same != config_.devices.end()) {
                // The later of the two devices gives the line, and the earlier one is named in the
                // text.
                return Fail(same->line, "[device." + same->id +
                                            "] has the videohub_listen of [device." + d->id +
                                            "]: each device needs a port of its own");
            }
        }
        if (const auto& b = config_.broker) {
            if (!b->caFile.empty() && !b->tls) {
                return Fail(0, "ca_file is given but tls is off");
            }
            if (!b->passwordFile.empty() && b->user.empty()) {
                return Fail(0, "password_file is given but no user");
            }
        }
        // The comparison is true when exactly one of the two is empty; both given or both left out
        // pass.
        if (const auto& h = config_.http; h && h->certFile.empty() != h->keyFile.empty()) {
            return Fail(0, h->certFile.empty() ? "key_file is given but no cert_file"
                                               : "cert_file is given but no key_file");
        }
        if (config_.devices.empty()) {
            return Fail(0, "no device: add a section [device.ID] with a link");
        }
        return true;
    }

    std::string_view fileName_;
    LinkCheck checkLink_;
    DaemonConfig config_;
    Section section_ = Section::None;
    bool brokerSeen_ = false;
    bool httpSeen_ = false;
    bool siteSeen_ = false;
    std::set<std::string> seenKeys_;
    std::string error_;
};

// Reads a file of at most `limit` bytes into `text`; the reason when that fails. A device, a pipe
// or a directory is no configuration (reading /dev/zero would never end). With `secret`, a file
// that every user may read is refused, as ssh refuses such a key.
std::string ReadSmallFile(const std::string& path, std::size_t limit, std::string& text,
                          bool secret = false) {
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a pipe, so the type
    // check below can refuse it. O_NOCTTY keeps a terminal from becoming the process's own, and
    // O_CLOEXEC keeps the descriptor out of programs it may start.
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    const int fd = file.Get();
    if (fd < 0) {
        return std::string("cannot be read: ") + std::strerror(errno);
    }
    struct stat info {};
    // Asks about the open descriptor, not the path, so the type, size and mode belong to the very
    // file that is read below, even if the path is replaced meanwhile.
    if (::fstat(fd, &info) != 0) {
        return std::string("cannot be read: ") + std::strerror(errno);
    }
    if (!S_ISREG(info.st_mode)) {
        return "is not a regular file";
    }
    if (static_cast<std::uintmax_t>(info.st_size) > limit) {
        return "is larger than " + std::to_string(limit / 1024) + " KiB";
    }
    // Looks at the bits for others alone: mode 0640 passes, 0644 is refused.
    if (secret && (info.st_mode & (S_IROTH | S_IWOTH)) != 0) {
        return "other users can read or change it, so the password is no secret: make it "
               "private with chmod 600 " +
               path;
    }
    // One byte more than allowed, so that a file too large can be told from one that just fits:
    // with a limit of 65536, reading 65537 bytes proves the excess.
    text.assign(limit + 1, '\0');
    std::size_t got = 0;
    // A read may return less than was asked, so it repeats until the end of the file (n == 0) or a
    // full buffer. A signal that interrupts it (EINTR) is no failure, and the read is tried again.
    for (;;) {
        const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return std::string("cannot be read: ") + std::strerror(errno);
        }
        got += static_cast<std::size_t>(n);
        if (n == 0 || got == text.size()) {
            break;
        }
    }
    if (got > limit) {  // it grew while we read
        return "is larger than " + std::to_string(limit / 1024) + " KiB";
    }
    // Cuts off the zero bytes left from the assignment above; otherwise they would be parsed as
    // part of the text.
    text.resize(got);
    return {};
}

}  // namespace

ConfigResult ParseDaemonConfig(std::string_view text, std::string_view fileName,
                               LinkCheck checkLink) {
    return Parser(fileName, checkLink).Parse(text);
}

// Parses first and looks at the named files afterwards, so a mistake in the text is reported
// before one in a certificate file.
ConfigResult LoadDaemonConfig(const std::string& path, LinkCheck checkLink) {
    std::string text;
    if (const std::string why = ReadSmallFile(path, kMaxConfigBytes, text); !why.empty()) {
        return {std::nullopt, path + ": " + why};
    }
    ConfigResult result = ParseDaemonConfig(text, path, checkLink);
    if (!result.config) {
        return result;
    }
    // Found here, a file that cannot be read is a mistake in the configuration, not a service
    // that cannot start.
    const auto& broker = result.config->broker;
    const auto& http = result.config->http;
    // A section that is absent gives an empty name, which the loop skips just like a key that was
    // not set.
    const std::pair<const char*, std::string> files[] = {
        {"ca_file", broker ? broker->caFile : std::string()},
        {"cert_file", http ? http->certFile : std::string()},
        {"key_file", http ? http->keyFile : std::string()},
    };
    for (const auto& [key, file] : files) {
        std::string ignored;
        if (file.empty()) {
            continue;
        }
        // Only whether the file can be read matters here; its contents are dropped and not checked
        // for being a certificate or key. The `secret` test is not asked for, so a key file's mode
        // is not judged.
        if (const std::string why = ReadSmallFile(file, kMaxCertificateBytes, ignored);
            !why.empty()) {
            return {std::nullopt, path + ": " + key + " '" + file + "' " + why};
        }
    }
    return result;
}

// A folder named in the file wins and is returned as it stands, without a look at whether it
// exists. Otherwise the hint about state_folder is added behind whatever `error` already holds.
std::string SiteStateFolder(const SiteConfig& site, std::string& error) {
    if (!site.stateFolder.empty()) {
        return site.stateFolder;
    }
    std::string folder = ServiceStateFolder(error);
    if (folder.empty()) {
        error += "; name one with state_folder in [site]";
    }
    return folder;
}

std::optional<ListenAddress> SplitListenAddress(std::string_view text) {
    // The last colon parts the port from the address, since an IPv6 address has colons of its own:
    // "[::1]:8080" splits into "[::1]" and 8080.
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    const auto port = Port(text.substr(colon + 1));
    std::string_view address = text.substr(0, colon);
    int family = AF_INET;
    if (address.size() > 2 && address.front() == '[' && address.back() == ']') {
        address = address.substr(1, address.size() - 2);
        family = AF_INET6;
    }
    const std::string literal(address);
    in6_addr parsed{};  // large enough for either family
    if (!port || inet_pton(family, literal.c_str(), &parsed) != 1) {
        return std::nullopt;
    }
    return ListenAddress{literal, *port};
}

// Neither a password nor an error means that none is to be used; a caller must look at `error` to
// tell this from a failure. A password_file that fails is an error and does not fall back to the
// environment.
PasswordResult ReadBrokerPassword(const BrokerConfig& broker) {
    if (broker.user.empty()) {
        return {std::nullopt, {}};
    }
    if (!broker.passwordFile.empty()) {
        const std::string& file = broker.passwordFile;
        std::string text;
        if (const std::string why = ReadSmallFile(file, kMaxConfigBytes, text, true);
            !why.empty()) {
            return {std::nullopt, file + ": " + why};
        }
        if (text.empty()) {
            return {std::nullopt, file + ": holds no password"};
        }
        // Takes the first line without its line end, also a Windows one: "secret\r\n" gives
        // "secret". Blanks are kept, since they may belong to the password.
        std::string line = text.substr(0, text.find('\n'));
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        return {std::move(line), {}};
    }
    // A variable that is set but empty gives an empty password, which is not the same as no
    // password.
    if (const char* fromEnvironment = std::getenv(kPasswordVariable)) {
        return {std::string(fromEnvironment), {}};
    }
    return {std::nullopt, {}};
}
