#include "daemon/mqtt/CommandPayload.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <algorithm>
#include <cctype>
#include <charconv>

namespace {

ParsedCommand Refuse(std::string why) {
    return {std::nullopt, std::move(why)};
}
ParsedCommand Accept(DeviceCommand::Kind kind, int output, int input) {
    return {DeviceCommand{.kind = kind, .output = output, .input = input}, {}};
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() &&
           (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n')) {
        s.remove_prefix(1);
    }
    while (!s.empty() &&
           (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
        s.remove_suffix(1);
    }
    return s;
}

std::optional<int> Number(std::string_view s, int lo, int hi) {
    int v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc{} || end != s.data() + s.size() || v < lo || v > hi) {
        return std::nullopt;
    }
    return v;
}

// "3" or "Input 3", the way a selector's option reads, in any letter case ("input 3").
std::optional<int> InputNumber(std::string_view payload) {
    payload = Trim(payload);
    constexpr std::string_view kInput = "input ";
    if (payload.size() > kInput.size() &&
        std::equal(kInput.begin(), kInput.end(), payload.begin(), [](char want, char c) {
            return want == static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        })) {
        payload.remove_prefix(kInput.size());
    }
    return Number(payload, 1, 8);
}

// Splits "a/b/c" into its levels.
std::vector<std::string_view> Levels(std::string_view topic) {
    std::vector<std::string_view> levels;
    for (;;) {
        const auto slash = topic.find('/');
        levels.push_back(topic.substr(0, slash));
        if (slash == std::string_view::npos) {
            return levels;
        }
        topic.remove_prefix(slash + 1);
    }
}

ParsedCommand Route(std::string_view which, std::string_view payload) {
    const auto input = InputNumber(payload);
    if (!input) {
        return Refuse("the payload must be an input number from 1 to 8");
    }
    if (which == "all") {
        return Accept(DeviceCommand::Kind::RouteAll, 0, *input);
    }
    const auto output = Number(which, 1, 8);
    if (!output) {
        return Refuse("no output '" + std::string(which) + "': outputs are 1 to 8 and all");
    }
    return Accept(DeviceCommand::Kind::Route, *output, *input);
}

ParsedCommand Edid(std::string_view which, std::string_view payload, const QJsonObject& state) {
    const auto input = Number(which, 1, 8);
    if (!input) {
        return Refuse("no input '" + std::string(which) + "': inputs are 1 to 8");
    }
    return EdidCommand(*input, payload, state);
}

}  // namespace

ParsedCommand ParseCommand(std::string_view topic, std::string_view payload,
                           const QJsonObject& state) {
    const auto levels = Levels(topic);
    if (levels.size() == 3 && levels[0] == "output" && levels[2] == "set") {
        return Route(levels[1], payload);
    }
    if (levels.size() == 4 && levels[0] == "input" && levels[2] == "edid" && levels[3] == "set") {
        return Edid(levels[1], payload, state);
    }
    if (levels.size() == 2 && levels[0] == "name" && levels[1] == "set") {
        return NameCommand(payload);
    }
    if (levels.size() == 1 && levels[0] == "command") {
        return SystemCommand(Trim(payload));
    }
    return Refuse("unknown command topic");
}
