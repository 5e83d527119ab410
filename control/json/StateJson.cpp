/*
 * Renders a DeviceState as JSON and names the fields whose values cannot be believed. StateJson
 * and the UnknownFields overloads share the tests NameKnown, DhcpKnown and ModeText, so a name,
 * mode or DHCP value listed as unknown is also null in the JSON. ModeText and NameText also serve
 * the preset code, which compares and prints with the same wording.
 */
#include "control/json/StateJson.h"

#include <QJsonArray>
#include <algorithm>
#include <array>
#include <cstdio>

#include "common/text/ControlCharacters.h"
#include "control/edid/EdidControls.h"
#include "control/network/Ipv4Address.h"
#include "control/network/NetRecord.h"

namespace {

// The order decides the result: AudioText returns the first layout whose bit is set.
constexpr std::array<std::pair<int, const char*>, 3> kAudio{
    {{kAudio20, "2.0"}, {kAudio51, "5.1"}, {kAudio71, "7.1"}}};

QString Address(const netrecord::Record& record, std::size_t offset) {
    return QString::fromStdString(ipv4::ToDotted(netrecord::Address(record, offset)));
}

QJsonValue Text(std::optional<const char*> text) {
    return text ? QJsonValue(QString::fromLatin1(*text)) : QJsonValue(QJsonValue::Null);
}

// An all-0xff field is ruled out first, on the raw bytes; the text is then tested before NameText
// trims it.
bool NameKnown(const DeviceNameBytes& name) {
    if (std::all_of(name.begin(), name.end(), [](std::uint8_t b) { return b == 0xff; })) {
        return false;
    }
    return IsSafeName(DeviceNameText(name));
}

bool DhcpKnown(const DeviceState& state) {
    // Stricter than the IP page, which shows any nonzero byte as DHCP on: a 7 here is unknown.
    return state.netRecord[18] <= 1;
}

}  // namespace

// With the bits of both 2.0 and 7.1 set the answer is "2.0"; with none of the three there is no
// text.
std::optional<const char*> AudioText(int options) {
    for (const auto& [mask, text] : kAudio) {
        if ((options & mask) != 0) {
            return text;
        }
    }
    return std::nullopt;
}

std::optional<const char*> ModeText(int mode) {
    // Both ends are checked while mode is still signed; a -1 cast to size_t would become a huge
    // index.
    if (mode < 0 || mode >= static_cast<int>(kEdidModeTexts.size())) {
        return std::nullopt;
    }
    return kEdidModeTexts[static_cast<std::size_t>(mode)];
}

std::string NameText(const DeviceNameBytes& name) {
    std::string text = DeviceNameText(name);
    // Removes spaces at the end only; those in front or inside belong to the name.
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

// Only the mode is judged, as the options are a set of bits. The input number counts from 1 and
// goes into the text as given.
std::vector<std::string> UnknownFields(int input, const InputEdidSetting& setting) {
    if (ModeText(setting.mode)) {
        return {};
    }
    return {"mode of input " + std::to_string(input)};
}

std::vector<std::string> UnknownFields(const DeviceState& state, std::optional<bool> debugOn) {
    std::vector<std::string> fields;
    if (!NameKnown(state.deviceName)) {
        fields.emplace_back("name");
    }
    for (std::size_t o = 0; o < state.routing.size(); ++o) {
        if (state.routing[o] < 0 || state.routing[o] >= 8) {
            fields.push_back("route of output " + std::to_string(o + 1));
        }
    }
    for (std::size_t i = 0; i < state.edid.size(); ++i) {
        // The other overload counts inputs from 1, so index 0 is passed as 1 and reported as "mode
        // of input 1".
        for (auto& field : UnknownFields(static_cast<int>(i + 1), state.edid[i])) {
            fields.push_back(std::move(field));
        }
    }
    if (!DhcpKnown(state)) {
        fields.emplace_back("DHCP");
    }
    // Tests whether the debug state is known, not whether it is on: a known false is not listed.
    if (!debugOn) {
        fields.emplace_back("debug");
    }
    return fields;
}

QJsonObject InputJson(const InputEdidSetting& setting) {
    QJsonArray deep;
    // The bit depths are listed in the table's order; with none set the array is empty, not null.
    for (const auto& [mask, bits] : kEdidDeepColours) {
        if ((setting.options & mask) != 0) {
            deep.append(bits);
        }
    }
    return {
        {QStringLiteral("mode"), Text(ModeText(setting.mode))},
        {QStringLiteral("mode_code"), setting.mode},
        {QStringLiteral("options"), setting.options},
        {QStringLiteral("hdr"), (setting.options & kOptionHdr) != 0},
        {QStringLiteral("3d"), (setting.options & kOption3d) != 0},
        {QStringLiteral("deep_color"), deep},
        {QStringLiteral("audio"), Text(AudioText(setting.options))},
    };
}

QJsonObject StateJson(const DeviceState& state, std::optional<bool> debugOn) {
    QJsonArray routes;
    for (const int input : state.routing) {
        // A bad index becomes null instead of being skipped, so each later output keeps its place
        // in the list.
        routes.append(input >= 0 && input < 8 ? QJsonValue(input + 1) : QJsonValue());
    }
    QJsonArray inputs;
    for (const auto& setting : state.edid) {
        inputs.append(InputJson(setting));
    }
    const auto& r = state.netRecord;
    // Exactly enough: twelve digits, five colons and the closing zero make 18.
    char mac[18];
    std::snprintf(mac, sizeof mac, "%02x:%02x:%02x:%02x:%02x:%02x", r[0], r[1], r[2], r[3], r[4],
                  r[5]);
    const QJsonObject network{
        {QStringLiteral("mac"), QString::fromLatin1(mac)},
        {QStringLiteral("address"), Address(r, netrecord::kHost)},
        {QStringLiteral("mask"), Address(r, netrecord::kMask)},
        {QStringLiteral("gateway"), Address(r, netrecord::kRouter)},
        {QStringLiteral("dhcp"),
         DhcpKnown(state) ? QJsonValue(r[netrecord::kDhcp] != 0) : QJsonValue()},
    };
    return {
        {QStringLiteral("name"), NameKnown(state.deviceName) ? QJsonValue(QString::fromStdString(
                                                                   NameText(state.deviceName)))
                                                             : QJsonValue()},
        {QStringLiteral("routes"), routes},
        {QStringLiteral("inputs"), inputs},
        {QStringLiteral("network"), network},
        {QStringLiteral("debug"), debugOn ? QJsonValue(*debugOn) : QJsonValue(QJsonValue::Null)},
    };
}
