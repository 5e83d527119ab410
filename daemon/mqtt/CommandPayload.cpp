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

ParsedCommand Route(std::string_view which, std::string_view payload,
                    const InputByLabel& inputByLabel) {
    auto input = InputNumber(payload);
    if (!input && inputByLabel && !Trim(payload).empty()) {
        input = inputByLabel(std::string(Trim(payload)));
    }
    if (!input) {
        return Refuse("the payload must be an input number from 1 to 8 or an input's label");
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
                           const QJsonObject& state, const InputByLabel& inputByLabel) {
    const auto levels = Levels(topic);
    if (levels.size() == 3 && levels[0] == "output" && levels[2] == "set") {
        return Route(levels[1], payload, inputByLabel);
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

std::optional<ParsedSiteCommand> ParseSiteCommand(std::string_view topic,
                                                  std::string_view payload) {
    using Kind = SiteCommand::Kind;
    const auto levels = Levels(topic);
    const auto refuse = [](std::string why) { return ParsedSiteCommand{std::nullopt, why}; };
    if (levels.size() == 4 && levels[0] == "output" && levels[2] == "lock" && levels[3] == "set") {
        const auto output = Number(levels[1], 1, 8);
        if (!output) {
            return refuse("no output '" + std::string(levels[1]) + "': outputs are 1 to 8");
        }
        std::string word(Trim(payload));
        std::transform(word.begin(), word.end(), word.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        if (word != "LOCK" && word != "UNLOCK") {
            return refuse("the payload must be LOCK or UNLOCK");
        }
        return ParsedSiteCommand{
            SiteCommand{word == "LOCK" ? Kind::Lock : Kind::Unlock, *output, {}}, {}};
    }
    if (levels.size() == 4 && levels[0] == "label" && levels[3] == "set") {
        if (levels[1] != "input" && levels[1] != "output") {
            return refuse("labels are set under label/input/N/set and label/output/N/set");
        }
        const auto number = Number(levels[2], 1, 8);
        if (!number) {
            return refuse("no " + std::string(levels[1]) + " '" + std::string(levels[2]) +
                          "': they are 1 to 8");
        }
        // The model checks the label itself (its length, its characters).
        return ParsedSiteCommand{
            SiteCommand{levels[1] == "input" ? Kind::InputLabel : Kind::OutputLabel, *number,
                        std::string(Trim(payload))},
            {}};
    }
    return std::nullopt;
}
