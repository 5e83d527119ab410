#include "daemon/DaemonConfig.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>

#include "common/serial/UniqueFd.h"

namespace {

std::string_view Trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

bool IsIdCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

// A topic level of the user's choosing: no wildcards, no level separator, not empty.
bool IsTopicText(std::string_view s) {
    return !s.empty() && s.find_first_of("+#") == std::string_view::npos && s.front() != '/' &&
           s.back() != '/';
}

std::optional<int> Port(std::string_view s) {
    int value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc{} || end != s.data() + s.size() || value < 1 || value > 65535) {
        return std::nullopt;
    }
    return value;
}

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

// One key of [broker]: stores the value or returns why it is not accepted.
using BrokerSetter = std::function<std::string(BrokerConfig&, std::string_view)>;

std::string Text(std::string BrokerConfig::*field, BrokerConfig& b, std::string_view v) {
    b.*field = std::string(v);
    return {};
}

std::string Topic(std::string BrokerConfig::*field, BrokerConfig& b, std::string_view v) {
    if (!IsTopicText(v)) {
        return "must be a topic without '+', '#' or a '/' at either end";
    }
    b.*field = std::string(v);
    return {};
}

const std::vector<std::pair<std::string_view, BrokerSetter>>& BrokerKeys() {
    using namespace std::placeholders;
    static const std::vector<std::pair<std::string_view, BrokerSetter>> keys{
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
        {"user", std::bind(Text, &BrokerConfig::user, _1, _2)},
        {"password_file", std::bind(Text, &BrokerConfig::passwordFile, _1, _2)},
        {"tls",
         [](BrokerConfig& b, std::string_view v) {
             const auto on = OnOff(v);
             if (!on) {
                 return std::string("must be on or off");
             }
             b.tls = *on;
             return std::string();
         }},
        {"ca_file", std::bind(Text, &BrokerConfig::caFile, _1, _2)},
        {"topic_prefix", std::bind(Topic, &BrokerConfig::topicPrefix, _1, _2)},
        {"discovery_prefix", std::bind(Topic, &BrokerConfig::discoveryPrefix, _1, _2)},
        {"commands",
         [](BrokerConfig& b, std::string_view v) {
             std::string why;
             const auto set = ParseCommandSet(v, why);
             b.commands = set.value_or(b.commands);
             return why;
         }},
    };
    return keys;
}

class Parser {
public:
    Parser(std::string_view fileName, LinkCheck checkLink)
        : fileName_(fileName), checkLink_(checkLink) {}

    ConfigResult Parse(std::string_view text) {
        int number = 0;
        while (!text.empty()) {
            const auto end = text.find('\n');
            const std::string_view raw = text.substr(0, end);
            text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
            ++number;
            if (!Line(Trim(raw), number)) {
                return {std::nullopt, error_};
            }
        }
        if (!EndSection() || !Finish()) {
            return {std::nullopt, error_};
        }
        return {std::move(config_), {}};
    }

private:
    enum class Section { None, Broker, Device };

    bool Fail(int line, const std::string& message) {
        error_ =
            std::string(fileName_) + (line > 0 ? ":" + std::to_string(line) : "") + ": " + message;
        return false;
    }

    bool Line(std::string_view line, int number) {
        if (line.empty() || line.front() == '#' || line.front() == ';') {
            return true;
        }
        if (line.front() == '[') {
            return Header(line, number);
        }
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) {
            return Fail(number, "expected \"key = value\", a [section] or a comment");
        }
        const std::string key(Trim(line.substr(0, eq)));
        const std::string_view value = Trim(line.substr(eq + 1));
        if (key.empty()) {
            return Fail(number, "a key is missing before '='");
        }
        if (!seenKeys_.insert(key).second) {
            return Fail(number, "'" + key + "' is given twice in this section");
        }
        switch (section_) {
            case Section::None:
                return Fail(number,
                            "'" + key + "' stands before any section ([broker] or [device.ID])");
            case Section::Broker:
                return BrokerKey(key, value, number);
            case Section::Device:
                return DeviceKey(key, value, number);
        }
        return true;
    }

    bool Header(std::string_view line, int number) {
        if (line.back() != ']') {
            return Fail(number, "a section header ends with ']'");
        }
        if (!EndSection()) {
            return false;
        }
        const std::string name(Trim(line.substr(1, line.size() - 2)));
        seenKeys_.clear();
        if (name == "broker") {
            if (brokerSeen_) {
                return Fail(number, "[broker] is given twice");
            }
            brokerSeen_ = true;
            section_ = Section::Broker;
            return true;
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
            for (const auto& d : config_.devices) {
                if (d.id == id) {
                    return Fail(number, "[device." + id + "] is given twice (first on line " +
                                            std::to_string(d.line) + ")");
                }
            }
            config_.devices.push_back({id, {}, number, std::nullopt});
            section_ = Section::Device;
            return true;
        }
        return Fail(number, "unknown section [" + name + "] (expected [broker] or [device.ID])");
    }

    bool BrokerKey(const std::string& key, std::string_view value, int number) {
        if (key == "password") {
            return Fail(number,
                        "the password does not go into this file: name a password_file, or "
                        "set " +
                            std::string(kPasswordVariable) + " in the environment");
        }
        for (const auto& [name, set] : BrokerKeys()) {
            if (name == key) {
                const std::string why = set(config_.broker, value);
                return why.empty() ? true : Fail(number, "'" + key + "' " + why);
            }
        }
        return Fail(number, "unknown key '" + key + "' in [broker]");
    }

    bool DeviceKey(const std::string& key, std::string_view value, int number) {
        if (key == "commands") {
            std::string why;
            config_.devices.back().commands = ParseCommandSet(value, why);
            return why.empty() ? true : Fail(number, "'commands' " + why);
        }
        if (key != "link") {
            return Fail(number, "unknown key '" + key + "' in [device." +
                                    config_.devices.back().id + "] (expected link or commands)");
        }
        const std::string why = checkLink_(value);
        if (!why.empty()) {
            return Fail(number, "link '" + std::string(value) + "': " + why);
        }
        config_.devices.back().link = std::string(value);
        return true;
    }

    bool EndSection() {
        if (section_ == Section::Device && config_.devices.back().link.empty()) {
            const auto& d = config_.devices.back();
            return Fail(d.line, "[device." + d.id + "] has no link (for example link = COM3)");
        }
        return true;
    }

    bool Finish() {
        const BrokerConfig& b = config_.broker;
        if (!b.caFile.empty() && !b.tls) {
            return Fail(0, "ca_file is given but tls is off");
        }
        if (!b.passwordFile.empty() && b.user.empty()) {
            return Fail(0, "password_file is given but no user");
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
    std::set<std::string> seenKeys_;
    std::string error_;
};

// Reads a file of at most `limit` bytes into `text`; the reason when that fails. A device, a pipe
// or a directory is no configuration (reading /dev/zero would never end). With `secret`, a file
// that every user may read is refused, as ssh refuses such a key.
std::string ReadSmallFile(const std::string& path, std::size_t limit, std::string& text,
                          bool secret = false) {
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    const int fd = file.Get();
    if (fd < 0) {
        return std::string("cannot be read: ") + std::strerror(errno);
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return std::string("cannot be read: ") + std::strerror(errno);
    }
    if (!S_ISREG(info.st_mode)) {
        return "is not a regular file";
    }
    if (static_cast<std::uintmax_t>(info.st_size) > limit) {
        return "is larger than " + std::to_string(limit / 1024) + " KiB";
    }
    if (secret && (info.st_mode & (S_IROTH | S_IWOTH)) != 0) {
        return "other users can read or change it, so the password is no secret: make it "
               "private with chmod 600 " +
               path;
    }
    text.assign(limit + 1, '\0');
    std::size_t got = 0;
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
    text.resize(got);
    return {};
}

}  // namespace

ConfigResult ParseDaemonConfig(std::string_view text, std::string_view fileName,
                               LinkCheck checkLink) {
    return Parser(fileName, checkLink).Parse(text);
}

ConfigResult LoadDaemonConfig(const std::string& path, LinkCheck checkLink) {
    std::string text;
    if (const std::string why = ReadSmallFile(path, kMaxConfigBytes, text); !why.empty()) {
        return {std::nullopt, path + ": " + why};
    }
    ConfigResult result = ParseDaemonConfig(text, path, checkLink);
    if (result.config && !result.config->broker.caFile.empty()) {
        // Found here, it is a mistake in the configuration, not a service that cannot start.
        const std::string& caFile = result.config->broker.caFile;
        std::string ignored;
        if (const std::string why = ReadSmallFile(caFile, kMaxConfigBytes, ignored); !why.empty()) {
            return {std::nullopt, path + ": ca_file '" + caFile + "' " + why};
        }
    }
    return result;
}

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
        std::string line = text.substr(0, text.find('\n'));
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        return {std::move(line), {}};
    }
    if (const char* fromEnvironment = std::getenv(kPasswordVariable)) {
        return {std::string(fromEnvironment), {}};
    }
    return {std::nullopt, {}};
}
