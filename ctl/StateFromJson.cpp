/*
 * Turns the service's JSON state into a DeviceState and a debug flag. StateFromJson runs one
 * reader per part over a copy and assigns the copy only when all checks have passed, so a reader
 * may leave it half filled when it fails. A missing top-level key yields an undefined value, which
 * is not null, and is refused; null stands for unknown where a reader allows it.
 */
#include "ctl/StateFromJson.h"

#include <QJsonArray>
#include <cmath>
#include <cstdio>

#include "control/main/DeviceName.h"
#include "control/network/Ipv4Address.h"
#include "headless/LinkAddress.h"

namespace {

// A whole number within [low, high], or none.
std::optional<int> Whole(const QJsonValue& value, int low, int high) {
    if (!value.isDouble()) {
        return std::nullopt;
    }
    // NaN fails the comparisons below and is refused too. For a range of 0 to 255, 3.0 gives 3,
    // while 3.5 and 300 give none.
    const double d = value.toDouble();
    // The range first: a cast of a value far outside it is undefined.
    if (!(d >= low && d <= high) || d != std::floor(d)) {
        return std::nullopt;
    }
    return static_cast<int>(d);
}

bool ReadName(const QJsonValue& value, DeviceState& state) {
    if (value.isNull()) {
        state.deviceName.fill(0xff);  // an erased field: unknown
        return true;
    }
    if (!value.isString()) {
        return false;
    }
    state.deviceName = DeviceNameFromText(value.toString().toStdString());
    return true;
}

bool ReadRoutes(const QJsonValue& value, DeviceState& state) {
    const QJsonArray routes = value.toArray();
    // Exactly one entry per output is required, which also keeps the index within state.routing.
    if (!value.isArray() || routes.size() != qsizetype(state.routing.size())) {
        return false;
    }
    for (qsizetype o = 0; o < routes.size(); ++o) {
        const auto input = Whole(routes[o], 1, 8);
        if (!input && !routes[o].isNull()) {
            return false;
        }
        // The service counts inputs from 1, the state from 0: 3 is stored as 2, and null as -1.
        state.routing[std::size_t(o)] = input ? *input - 1 : -1;
    }
    return true;
}

bool ReadInputs(const QJsonValue& value, DeviceState& state) {
    const QJsonArray inputs = value.toArray();
    if (!value.isArray() || inputs.size() != qsizetype(state.edid.size())) {
        return false;
    }
    for (qsizetype i = 0; i < inputs.size(); ++i) {
        const QJsonObject in = inputs[i].toObject();
        const auto mode = Whole(in[QStringLiteral("mode_code")], 0, 255);
        const auto options = Whole(in[QStringLiteral("options")], 0, 255);
        if (!mode || !options) {
            return false;
        }
        state.edid[std::size_t(i)] = InputEdidSetting{*mode, *options};
    }
    return true;
}

// `at` is where the octets start in netRecord: the address takes bytes 6 to 9, the mask 10 to 13
// and the gateway 14 to 17, after the six of the MAC.
bool ReadAddress(const QJsonValue& value, DeviceState& state, std::size_t at) {
    const auto address = ParseIpv4(value.toString().toStdString());
    if (!address) {
        return false;
    }
    const auto octets = ipv4::ToOctets(*address);
    std::copy(octets.begin(), octets.end(), state.netRecord.begin() + std::ptrdiff_t(at));
    return true;
}

bool ReadNetwork(const QJsonValue& value, DeviceState& state) {
    const QJsonObject n = value.toObject();
    const std::string mac = n[QStringLiteral("mac")].toString().toStdString();
    unsigned octets[6];
    char end = 0;
    // The %c converts only when something follows the sixth pair; the count is then 7 and the text
    // is refused.
    if (mac.size() != 17 ||
        std::sscanf(mac.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &octets[0], &octets[1], &octets[2],
                    &octets[3], &octets[4], &octets[5], &end) != 6) {
        return false;
    }
    for (std::size_t i = 0; i < 6; ++i) {
        state.netRecord[i] = static_cast<std::uint8_t>(octets[i]);
    }
    const QJsonValue dhcp = n[QStringLiteral("dhcp")];
    if (!dhcp.isBool() && !dhcp.isNull()) {
        return false;
    }
    // Byte 18 comes right after the gateway: 1 for on, 0 for off, 0xff when the service sent null.
    state.netRecord[18] = dhcp.isNull() ? 0xff : dhcp.toBool() ? 1 : 0;
    return ReadAddress(n[QStringLiteral("address")], state, 6) &&
           ReadAddress(n[QStringLiteral("mask")], state, 10) &&
           ReadAddress(n[QStringLiteral("gateway")], state, 14);
}

}  // namespace

bool StateFromJson(const QJsonObject& json, DeviceState& state, std::optional<bool>& debugOn,
                   std::string& error) {
    // Starting from the present state keeps the fields that no reader sets.
    DeviceState read = state;
    const std::pair<const char*, bool (*)(const QJsonValue&, DeviceState&)> parts[] = {
        {"name", ReadName},
        {"routes", ReadRoutes},
        {"inputs", ReadInputs},
        {"network", ReadNetwork},
    };
    for (const auto& [key, readPart] : parts) {
        if (!readPart(json[QString::fromLatin1(key)], read)) {
            error = std::string("the state's \"") + key + "\" is not what a state holds";
            return false;
        }
    }
    const QJsonValue debug = json[QStringLiteral("debug")];
    if (!debug.isBool() && !debug.isNull()) {
        error = "the state's \"debug\" is not what a state holds";
        return false;
    }
    state = read;
    // A null clears debugOn, so a flag from an earlier read does not linger.
    debugOn = debug.isBool() ? std::optional<bool>(debug.toBool()) : std::nullopt;
    return true;
}
