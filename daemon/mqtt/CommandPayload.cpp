#include "daemon/mqtt/CommandPayload.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <algorithm>
#include <cctype>
#include <charconv>

#include "common/text/ControlCharacters.h"
#include "common/text/Latin1.h"
#include "control/edid/EdidControls.h"

namespace {

constexpr std::pair<const char*, int> kAudioLayouts[] = {
    {"7.1", kAudio71}, {"5.1", kAudio51}, {"2.0", kAudio20}};

ParsedCommand Refuse(std::string why) {
    return {std::nullopt, std::move(why)};
}
ParsedCommand Accept(DeviceCommand c) {
    return {std::move(c), {}};
}

ParsedCommand Accept(DeviceCommand::Kind kind, int output = 0, int input = 0, int mode = 0,
                     int options = 0, std::string name = {}) {
    DeviceCommand c;
    c.kind = kind;
    c.output = output;
    c.input = input;
    c.mode = mode;
    c.options = options;
    c.name = std::move(name);
    return Accept(std::move(c));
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

std::optional<int> ModeByName(const QString& name) {
    for (std::size_t i = 0; i < kEdidModeTexts.size(); ++i) {
        if (name == QLatin1StringView(kEdidModeTexts[i])) {
            return static_cast<int>(i);
        }
    }
    return std::nullopt;
}

std::string ModeNames() {
    std::string names;
    for (const char* text : kEdidModeTexts) {
        names += (names.empty() ? "\"" : ", \"") + std::string(text) + "\"";
    }
    return names;
}

// Applies the keys of `edid` to mode and options; empty when all were good.
std::string ApplyEdidKeys(const QJsonObject& edid, int& mode, int& options) {
    std::optional<int> named;
    std::optional<int> coded;
    for (auto it = edid.begin(); it != edid.end(); ++it) {
        const QString key = it.key();
        const QJsonValue v = it.value();
        if (key == u"mode") {
            named = v.isString() ? ModeByName(v.toString()) : std::nullopt;
            if (!named) {
                return "\"mode\" must be one of " + ModeNames();
            }
        } else if (key == u"mode_code") {
            const int code = v.toInt(-1);
            if (!v.isDouble() || v.toDouble() != code || code < 0 ||
                code >= static_cast<int>(kEdidModeTexts.size())) {
                return "\"mode_code\" must be a number from 0 to 11";
            }
            coded = code;
        } else if (key == u"options") {
            const int bits = v.toInt(-1);
            if (!v.isDouble() || v.toDouble() != bits || bits < 0 || bits > 255) {
                return "\"options\" must be a number from 0 to 255";
            }
            // Named options below refine it, whatever the order of the keys.
            options = bits;
        } else if (key != u"hdr" && key != u"3d" && key != u"deep_color" && key != u"audio") {
            return "unknown key \"" + key.toStdString() +
                   "\" (expected mode, mode_code, options, hdr, 3d, deep_color, audio)";
        }
    }
    if (named && coded && *named != *coded) {
        return "\"mode\" and \"mode_code\" name different modes";
    }
    if (named || coded) {
        mode = named ? *named : *coded;
    }
    for (const auto& [key, mask] : {std::pair{u"hdr", kOptionHdr}, std::pair{u"3d", kOption3d}}) {
        const QJsonValue v = edid.value(QStringView(key));
        if (v.isUndefined()) {
            continue;
        }
        if (!v.isBool()) {
            return "\"" + QStringView(key).toString().toStdString() + "\" must be true or false";
        }
        options = v.toBool() ? (options | mask) : (options & ~mask);
    }
    if (const QJsonValue deep = edid.value(u"deep_color"); !deep.isUndefined()) {
        if (!deep.isArray()) {
            return "\"deep_color\" must be an array of 30, 36 and 48";
        }
        int bits = 0;
        for (const QJsonValue depth : deep.toArray()) {
            int mask = 0;
            for (const auto& [m, bitsPerPixel] : kEdidDeepColours) {
                mask = depth.isDouble() && depth.toDouble() == bitsPerPixel ? m : mask;
            }
            if (mask == 0) {
                return "\"deep_color\" must be an array of 30, 36 and 48";
            }
            bits |= mask;
        }
        options = (options & ~0x70) | bits;
    }
    if (const QJsonValue audio = edid.value(u"audio"); !audio.isUndefined()) {
        int mask = -1;
        for (const auto& [layout, m] : kAudioLayouts) {
            mask = audio.isString() && audio.toString() == QLatin1StringView(layout) ? m : mask;
        }
        if (mask < 0) {
            return "\"audio\" must be \"7.1\", \"5.1\" or \"2.0\"";
        }
        options = (options & ~kAudioBits) | mask;
    }
    return {};
}

ParsedCommand Edid(std::string_view which, std::string_view payload, const QJsonObject& state) {
    const auto input = Number(which, 1, 8);
    if (!input) {
        return Refuse("no input '" + std::string(which) + "': inputs are 1 to 8");
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(
        QByteArray(payload.data(), static_cast<qsizetype>(payload.size())), &error);
    if (!doc.isObject()) {
        return Refuse("the payload must be a JSON object (for example {\"mode\": \"1080P\"})");
    }
    const QJsonValue current = state.value(u"inputs").toArray().at(*input - 1);
    if (!current.isObject()) {
        return Refuse("the device's state has not been read yet");
    }
    int mode = current[u"mode_code"].toInt();
    int options = current[u"options"].toInt();
    const std::string why = ApplyEdidKeys(doc.object(), mode, options);
    if (!why.empty()) {
        return Refuse(why);
    }
    return Accept(DeviceCommand::Kind::Edid, 0, *input, mode, options);
}

ParsedCommand Name(std::string_view payload) {
    const std::string bytes = latin1::FromUtf8(payload);
    if (latin1::ToUtf8(bytes) != payload) {
        return Refuse("the name holds a character the device cannot show (Latin-1 only)");
    }
    if (bytes.size() > 16) {
        return Refuse("the name is longer than 16 characters");
    }
    if (!IsSafeName(payload)) {
        return Refuse(kUnsafeNameMessage);
    }
    return Accept(DeviceCommand::Kind::Name, 0, 0, 0, 0, std::string(payload));
}

ParsedCommand SystemCommand(std::string_view payload) {
    using Kind = DeviceCommand::Kind;
    constexpr std::pair<std::string_view, Kind> kCommands[] = {{"reset", Kind::Reset},
                                                               {"defaults", Kind::Defaults},
                                                               {"power_on", Kind::PowerOn},
                                                               {"power_off", Kind::PowerOff}};
    payload = Trim(payload);
    for (const auto& [word, kind] : kCommands) {
        if (payload == word) {
            return Accept(kind);
        }
    }
    return Refuse("unknown command (expected reset, defaults, power_on or power_off)");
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
        return Name(payload);
    }
    if (levels.size() == 1 && levels[0] == "command") {
        return SystemCommand(payload);
    }
    return Refuse("unknown command topic");
}
