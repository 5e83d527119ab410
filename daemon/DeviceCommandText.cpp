/*
 * Turns text from outside into a DeviceCommand, or into a reason the sender can read. EdidCommand
 * starts from the input's mode and options in the last state read, lets ApplyEdidKeys change what
 * the JSON names, and passes on the full pair, so the command carries both values even when one
 * key was sent. NameCommand and SystemCommand need no state. Nothing is kept between calls.
 */
#include "daemon/DeviceCommandText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

#include "common/text/ControlCharacters.h"
#include "common/text/Latin1.h"
#include "control/edid/EdidControls.h"

namespace {

constexpr std::pair<const char*, int> kAudioLayouts[] = {
    {"7.1", kAudio71}, {"5.1", kAudio51}, {"2.0", kAudio20}};

ParsedCommand Refuse(std::string why) {
    return {std::nullopt, std::move(why)};
}

ParsedCommand Accept(DeviceCommand command) {
    return {std::move(command), {}};
}

// The position in kEdidModeTexts is the mode code, so the order of that table matters. The match
// is exact, including case.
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
    // On an error text, `options` may already have been changed, so the caller must then discard
    // both values, as EdidCommand does.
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
            // toInt gives -1 for anything but a whole number, so 2.5 fails the comparison with its
            // own double value, and a real -1 fails the range test.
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
    // Both may be given when they agree, so an entry copied from the state with both keys is
    // accepted.
    if (named && coded && *named != *coded) {
        return "\"mode\" and \"mode_code\" name different modes";
    }
    if (named || coded) {
        mode = named ? *named : *coded;
    }
    // A missing key leaves its bit as it is; only an explicit false clears it.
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
        // The array is the complete choice: listed depths are set and the others cleared. With
        // options 0x75, an empty array leaves 0x05. A mask of 0 stands for "no match", so a string
        // such as "30" is refused.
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
        // Starts at -1 and not 0, so that a layout whose bits are all zero would still count as
        // found. Layouts exclude each other, so the whole field is cleared before the new one goes
        // in.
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

}  // namespace

ParsedCommand EdidCommand(int input, std::string_view json, const QJsonObject& state) {
    // Checked first, because input - 1 is the index into the state's array below.
    if (input < 1 || input > 8) {
        return Refuse("no input " + std::to_string(input) + ": inputs are 1 to 8");
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(
        QByteArray(json.data(), static_cast<qsizetype>(json.size())), &error);
    // Broken JSON and an empty payload give a null document, so this one test refuses them along
    // with arrays.
    if (!doc.isObject()) {
        return Refuse("the payload must be a JSON object (for example {\"mode\": \"1080P\"})");
    }
    const QJsonValue current = state.value(u"inputs").toArray().at(input - 1);
    // An index beyond the array yields an undefined value, so this also catches a state that is
    // still empty. Without current values, the keys not named could not be kept.
    if (!current.isObject()) {
        return Refuse("the device's state has not been read yet");
    }
    int mode = current[u"mode_code"].toInt();
    int options = current[u"options"].toInt();
    // With mode_code 3 and options 5 in the state, {"mode_code": 4} gives mode 4 and options 5.
    const std::string why = ApplyEdidKeys(doc.object(), mode, options);
    if (!why.empty()) {
        return Refuse(why);
    }
    return Accept(
        {.kind = DeviceCommand::Kind::Edid, .input = input, .mode = mode, .options = options});
}

ParsedCommand NameCommand(std::string_view payload) {
    const std::string bytes = latin1::FromUtf8(payload);
    // A character without a Latin-1 form does not survive the way there and back, so the texts
    // differ.
    if (latin1::ToUtf8(bytes) != payload) {
        return Refuse("the name holds a character the device cannot show (Latin-1 only)");
    }
    // Counted in Latin-1 bytes, one per character: "Büro" is 5 bytes in UTF-8 but 4 here. The
    // command itself carries the UTF-8 text.
    if (bytes.size() > 16) {
        return Refuse("the name is longer than 16 characters");
    }
    if (!IsSafeName(payload)) {
        return Refuse(kUnsafeNameMessage);
    }
    return Accept({.kind = DeviceCommand::Kind::Name, .name = std::string(payload)});
}

ParsedCommand SystemCommand(std::string_view word) {
    using Kind = DeviceCommand::Kind;
    constexpr std::pair<std::string_view, Kind> kCommands[] = {{"reset", Kind::Reset},
                                                               {"defaults", Kind::Defaults},
                                                               {"power_on", Kind::PowerOn},
                                                               {"power_off", Kind::PowerOff}};
    // Words must match exactly: "Reset" or "reset" with a trailing space is refused, so a near
    // miss never resets a device.
    for (const auto& [text, kind] : kCommands) {
        if (word == text) {
            return Accept({.kind = kind});
        }
    }
    return Refuse("unknown command (expected reset, defaults, power_on or power_off)");
}
