/*
 * Turns request bodies, query strings and port numbers into typed values, or into the text of a
 * refusal. The body parsers get a JSON object through Object, read its keys with the small helpers
 * (Port, Flag, Text and the like) and stop at the first fault. ParseQuery splits and decodes a
 * query into items, which the history, firmware and event parsers then interpret. Unknown keys in
 * a body are ignored, while those query parsers refuse them. Labels and device ids are checked for
 * form only, not for whether they exist.
 */
#include "daemon/http/ApiBodies.h"

#include <arpa/inet.h>
#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <algorithm>

#include <charconv>
#include <cmath>

#include "daemon/http/ApiRoutes.h"

using namespace Qt::StringLiterals;

namespace {

// A Parsed holds a value or the reason there is none. The type cannot be deduced from the text, so
// callers name it.
template <typename T>
Parsed<T> Refuse(std::string why) {
    return {std::nullopt, std::move(why)};
}
template <typename T>
Parsed<T> Accept(T value) {
    return {std::move(value), {}};
}

// The body as a JSON object; an empty body is an empty object when `emptyIsObject`.
std::optional<QJsonObject> Object(std::string_view body, std::string& error,
                                  bool emptyIsObject = false) {
    // Only a body of no bytes at all counts as empty; one of blanks goes to the parser and is
    // refused.
    if (body.empty() && emptyIsObject) {
        return QJsonObject{};
    }
    QJsonParseError parseError{};
    const auto doc = QJsonDocument::fromJson(
        QByteArray(body.data(), static_cast<qsizetype>(body.size())), &parseError);
    // Valid JSON of another kind, such as [1], is refused here as well.
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        error = "the body is no JSON object";
        return std::nullopt;
    }
    return doc.object();
}

// Accepts 3 and 3.0 but not 3.5 or the string "3". The limit lies just below 2^53 (about
// 9.007e15), up to which a double holds every whole number exactly, so the cast loses nothing.
std::optional<std::int64_t> WholeNumber(const QJsonValue& v) {
    if (!v.isDouble()) {
        return std::nullopt;
    }
    const double d = v.toDouble();
    if (!std::isfinite(d) || std::floor(d) != d || std::fabs(d) > 9.0e15) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(d);
}

// A number 1-8 or a non-empty label; "all" too when `allowAll`.
std::optional<PortRef> Port(const QJsonValue& v, bool allowAll) {
    // Numbers are tried first. 0, 9 and 3.5 are refused, while the string "3" is taken as a label,
    // not as port 3.
    if (const auto n = WholeNumber(v)) {
        if (*n < 1 || *n > kSitePorts) {
            return std::nullopt;
        }
        return PortRef{static_cast<int>(*n), {}};
    }
    if (!v.isString() || v.toString().isEmpty()) {
        return std::nullopt;
    }
    const std::string text = v.toString().toStdString();
    if (text == "all") {
        // A default PortRef stands for all ports. Where that is not allowed, the word is refused
        // instead of passing as a label.
        return allowAll ? std::optional<PortRef>(PortRef{}) : std::nullopt;
    }
    // Number 0 lies outside 1-8 and marks a reference by label.
    return PortRef{0, text};
}

// An absent key means false, while an empty optional means a wrong type, with `error` filled.
// Callers must therefore test the optional before the value in it. A JSON null is not absent and
// is refused.
std::optional<bool> Flag(const QJsonObject& o, const char* key, std::string& error) {
    const auto v = o.value(QLatin1String(key));
    if (v.isUndefined()) {
        return false;
    }
    if (!v.isBool()) {
        error = std::string("\"") + key + "\" must be true or false";
        return std::nullopt;
    }
    return v.toBool();
}

// All or nothing: the list must hold exactly kSitePorts strings, though a string may be empty.
// toArray gives an empty array for any other kind of value, so calling it before the isArray test
// does no harm.
std::optional<std::array<std::string, kSitePorts>> Labels(const QJsonValue& v) {
    const auto a = v.toArray();
    if (!v.isArray() || a.size() != kSitePorts) {
        return std::nullopt;
    }
    std::array<std::string, kSitePorts> out;
    for (int i = 0; i < kSitePorts; ++i) {
        if (!a[i].isString()) {
            return std::nullopt;
        }
        out[static_cast<std::size_t>(i)] = a[i].toString().toStdString();
    }
    return out;
}

// No conversion takes place: 5 is refused, and "" is accepted. Callers that need some text test
// for empty themselves.
std::optional<std::string> Text(const QJsonValue& v) {
    if (!v.isString()) {
        return std::nullopt;
    }
    return v.toString().toStdString();
}

// One bad item refuses the whole list, while an empty list passes. toObject gives an empty object
// for an item of another kind, so the lookups before the isObject test simply find nothing.
std::optional<std::vector<SceneRouteRef>> SceneRoutes(const QJsonValue& v) {
    if (!v.isArray()) {
        return std::nullopt;
    }
    std::vector<SceneRouteRef> out;
    for (const auto& item : v.toArray()) {
        const auto o = item.toObject();
        const auto device = Text(o.value(u"device"_s));
        const auto output = Port(o.value(u"output"_s), false);
        const auto input = Port(o.value(u"input"_s), false);
        if (!item.isObject() || !device || device->empty() || !output || !input) {
            return std::nullopt;
        }
        out.push_back({*device, *output, *input});
    }
    return out;
}

// Works as SceneRoutes does, with a list of ports for each device. An empty "outputs" list passes,
// and a device named twice stays as two entries.
std::optional<std::vector<SceneOutputsRef>> SceneOutputs(const QJsonValue& v) {
    if (!v.isArray()) {
        return std::nullopt;
    }
    std::vector<SceneOutputsRef> out;
    for (const auto& item : v.toArray()) {
        const auto o = item.toObject();
        const auto device = Text(o.value(u"device"_s));
        if (!item.isObject() || !device || device->empty() || !o.value(u"outputs"_s).isArray()) {
            return std::nullopt;
        }
        SceneOutputsRef entry{*device, {}};
        for (const auto& output : o.value(u"outputs"_s).toArray()) {
            const auto port = Port(output, false);
            if (!port) {
                return std::nullopt;
            }
            entry.outputs.push_back(*port);
        }
        out.push_back(std::move(entry));
    }
    return out;
}

// The whole text must be the number: from_chars stops at the "a" of "12a", and the end check then
// refuses it. Blanks or a plus sign in front fail too, and a value too large for 64 bits comes
// back as an error. `max` itself is allowed.
std::optional<std::int64_t> Digits(std::string_view s, std::int64_t max) {
    std::int64_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc{} || end != s.data() + s.size() || v < 0 || v > max) {
        return std::nullopt;
    }
    return v;
}

// Milliseconds since 1970, or an ISO 8601 time with its zone.
std::optional<std::int64_t> Time(const std::string& text) {
    // Plain digits are tried first, so "2024" means 2024 ms after 1970, not a year. The limit of
    // 2^50 ms lies more than 35,000 years after 1970.
    if (const auto ms = Digits(text, std::int64_t{1} << 50)) {
        return ms;
    }
    const auto time = QDateTime::fromString(QString::fromStdString(text), Qt::ISODateWithMs);
    if (!time.isValid()) {
        return std::nullopt;
    }
    return time.toMSecsSinceEpoch();
}

}  // namespace

// "all" is accepted for the output only, since one input can feed every output but not the other
// way round.
Parsed<RouteBody> ParseRouteBody(std::string_view body) {
    std::string error;
    const auto o = Object(body, error);
    if (!o) {
        return Refuse<RouteBody>(error);
    }
    const auto input = Port(o->value(u"input"_s), false);
    if (!input) {
        return Refuse<RouteBody>("\"input\" must be a number 1-8 or an input's label");
    }
    const auto output = Port(o->value(u"output"_s), true);
    if (!output) {
        return Refuse<RouteBody>("\"output\" must be a number 1-8, an output's label or \"all\"");
    }
    const auto force = Flag(*o, "force", error);
    if (!force) {
        return Refuse<RouteBody>(error);
    }
    return Accept(RouteBody{*input, *output, *force});
}

Parsed<LabelsBody> ParseLabelsBody(std::string_view body) {
    std::string error;
    const auto o = Object(body, error);
    if (!o) {
        return Refuse<LabelsBody>(error);
    }
    LabelsBody out;
    // Each slot points into `out`, so one loop fills both members. An absent key leaves its member
    // empty, which tells the caller that this side was not given.
    for (const auto& [key, slot] :
         {std::pair{"inputs", &out.inputs}, std::pair{"outputs", &out.outputs}}) {
        const auto v = o->value(QLatin1String(key));
        if (v.isUndefined()) {
            continue;
        }
        *slot = Labels(v);
        if (!*slot) {
            return Refuse<LabelsBody>(std::string("\"") + key + "\" must be 8 strings");
        }
    }
    // Reached with {} or with unknown keys only, where there would be nothing to change.
    if (!out.inputs && !out.outputs) {
        return Refuse<LabelsBody>("give \"inputs\", \"outputs\" or both");
    }
    return Accept(std::move(out));
}

Parsed<SceneBody> ParseSceneBody(std::string_view body) {
    std::string error;
    const auto o = Object(body, error);
    if (!o) {
        return Refuse<SceneBody>(error);
    }
    const bool hasRoutes = o->contains(u"routes"_s);
    // The two flags are equal when both keys are there or neither is, so exactly one of them gets
    // past this line.
    if (hasRoutes == o->contains(u"from_current"_s)) {
        return Refuse<SceneBody>("give either \"routes\" or \"from_current\"");
    }
    SceneBody out;
    if (hasRoutes) {
        out.routes = SceneRoutes(o->value(u"routes"_s));
        if (!out.routes) {
            return Refuse<SceneBody>(
                "\"routes\" must be a list of {\"device\", \"output\", \"input\"}, each port a "
                "number 1-8 or a label");
        }
    } else {
        out.fromCurrent = SceneOutputs(o->value(u"from_current"_s));
        if (!out.fromCurrent) {
            return Refuse<SceneBody>(
                "\"from_current\" must be a list of {\"device\", \"outputs\": [...]}, each "
                "output a number 1-8 or a label");
        }
    }
    return Accept(std::move(out));
}

// The caller names the key to read, and the same name goes into the refusal. "all" is refused
// here, as one single port is wanted.
Parsed<PortRef> ParsePortBody(std::string_view body, std::string_view key) {
    std::string error;
    const auto o = Object(body, error);
    if (!o) {
        return Refuse<PortRef>(error);
    }
    const QString name = QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
    const auto port = Port(o->value(name), false);
    if (!port) {
        return Refuse<PortRef>("\"" + std::string(key) + "\" must be a number 1-8 or a label");
    }
    return Accept(*port);
}

Parsed<UndoBody> ParseUndoBody(std::string_view body) {
    std::string error;
    // An empty body is allowed and leaves the count at UndoBody's default.
    const auto o = Object(body, error, true);
    if (!o) {
        return Refuse<UndoBody>(error);
    }
    UndoBody out;
    // Tested with contains, so a null count is refused like any other wrong type instead of
    // counting as absent.
    if (o->contains(u"count"_s)) {
        const auto n = WholeNumber(o->value(u"count"_s));
        if (!n || *n < 1 || *n > static_cast<std::int64_t>(kMaxUndoCount)) {
            return Refuse<UndoBody>("\"count\" must be a number 1-" +
                                    std::to_string(kMaxUndoCount));
        }
        out.count = static_cast<std::size_t>(*n);
    }
    const auto site = Flag(*o, "site", error);
    if (!site) {
        return Refuse<UndoBody>(error);
    }
    out.site = *site;
    return Accept(out);
}

Parsed<LoginBody> ParseLoginBody(std::string_view body) {
    std::string error;
    const auto o = Object(body, error);
    if (!o) {
        return Refuse<LoginBody>(error);
    }
    const auto user = Text(o->value(u"user"_s));
    const auto password = Text(o->value(u"password"_s));
    // Checks the form only: both must be strings, and the user must not be empty.
    if (!user || user->empty() || !password) {
        return Refuse<LoginBody>("give \"user\" and \"password\" as strings");
    }
    return Accept(LoginBody{*user, *password});
}

Parsed<bool> ParseForceBody(std::string_view body) {
    std::string error;
    const auto o = Object(body, error, true);
    // `error` is filled by whichever step failed, Object for the body or Flag for the key, so one
    // refusal serves both. An empty body gives false.
    const auto force = o ? Flag(*o, "force", error) : std::nullopt;
    if (!force) {
        return Refuse<bool>(error);
    }
    return Accept(*force);
}

Parsed<DeviceCommand> ParseNetworkBody(std::string_view body) {
    std::string error;
    const auto o = Object(body, error);
    if (!o) {
        return Refuse<DeviceCommand>(error);
    }
    DeviceCommand command;
    command.kind = DeviceCommand::Kind::NetRecord;
    // Only the addresses that the body names are set in the command; an absent key is skipped.
    for (const auto& [key, slot] :
         {std::pair{"address", &command.address}, std::pair{"mask", &command.mask},
          std::pair{"gateway", &command.gateway}}) {
        const auto v = o->value(QLatin1String(key));
        if (v.isUndefined()) {
            continue;
        }
        const auto text = Text(v);
        in_addr address{};
        if (!text || ::inet_pton(AF_INET, text->c_str(), &address) != 1) {
            return Refuse<DeviceCommand>(std::string("\"") + key +
                                         "\" must be an IPv4 address A.B.C.D");
        }
        *slot = ntohl(address.s_addr);
    }
    // Flag does not fit here: it answers false for an absent key, whereas an absent "dhcp" must
    // leave the command's field alone.
    const auto dhcp = o->value(u"dhcp"_s);
    if (!dhcp.isUndefined()) {
        if (!dhcp.isBool()) {
            return Refuse<DeviceCommand>("\"dhcp\" must be true or false");
        }
        command.dhcp = dhcp.toBool();
    }
    if (!command.address && !command.mask && !command.gateway && !command.dhcp) {
        return Refuse<DeviceCommand>("give \"address\", \"mask\", \"gateway\" or \"dhcp\"");
    }
    return Accept(std::move(command));
}

Parsed<bool> ParsePowerBody(std::string_view body) {
    std::string error;
    const auto o = Object(body, error);
    if (!o) {
        return Refuse<bool>(error);
    }
    // An absent "on" is no bool either and is refused. Unlike "force", it has no default, so an
    // incomplete body cannot switch anything.
    if (!o->value(u"on"_s).isBool()) {
        return Refuse<bool>("\"on\" must be true or false");
    }
    return Accept(o->value(u"on"_s).toBool());
}

// Any string passes, the empty one included; a caller that needs content must test for it.
Parsed<std::string> ParseTextBody(std::string_view body, std::string_view key) {
    std::string error;
    const auto o = Object(body, error);
    if (!o) {
        return Refuse<std::string>(error);
    }
    const QString name = QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
    const auto text = Text(o->value(name));
    if (!text) {
        return Refuse<std::string>("\"" + std::string(key) + "\" must be a string");
    }
    return Accept(*text);
}

Parsed<DeviceTags> ParseTagsBody(std::string_view body) {
    std::string error;
    const auto o = Object(body, error);
    if (!o) {
        return Refuse<DeviceTags>(error);
    }
    DeviceTags tags;
    // Neither key is required, so {} passes and gives default tags. An empty string is taken as it
    // is.
    for (const auto& [key, slot] : {std::pair{"room", &tags.room}, std::pair{"rack", &tags.rack}}) {
        const auto v = o->value(QLatin1String(key));
        if (v.isUndefined()) {
            continue;
        }
        const auto text = Text(v);
        if (!text) {
            return Refuse<DeviceTags>(std::string("\"") + key + "\" must be a string");
        }
        *slot = *text;
    }
    return Accept(std::move(tags));
}

// Parses the body only to check that it is an object, then returns the bytes as they came. Key
// order and unknown keys thus reach the caller unchanged.
Parsed<std::string> ParseObjectBody(std::string_view body) {
    std::string error;
    if (!Object(body, error)) {
        return Refuse<std::string>(error);
    }
    return Accept(std::string(body));
}

Parsed<int> ParsePortNumber(std::string_view text) {
    const auto n = Digits(text, kSitePorts);
    // The leading zero is refused so that each port has one spelling: "3" passes, "03" does not.
    // An empty text already fails in Digits, so front() is not called on it.
    if (!n || *n < 1 || text.front() == '0') {
        return Refuse<int>("ports are numbered 1-8");
    }
    return Accept(static_cast<int>(*n));
}

Parsed<HistoryParams> ParseHistoryParams(const QueryItems& query) {
    HistoryParams out;
    // An unknown key is refused, so a misspelt filter does not quietly return the wrong history.
    // When a key is repeated, the last value counts.
    for (const auto& [key, value] : query) {
        if (key == "device") {
            out.device = value;
        } else if (key == "since") {
            const auto time = Time(value);
            if (!time) {
                return Refuse<HistoryParams>(
                    "since must be milliseconds since 1970 or an ISO 8601 time");
            }
            out.since = *time;
        } else if (key == "limit") {
            const auto n = Digits(value, kMaxHistoryLimit);
            if (!n) {
                return Refuse<HistoryParams>("limit must be a number 0-" +
                                             std::to_string(kMaxHistoryLimit));
            }
            out.limit = static_cast<std::size_t>(*n);
        } else {
            return Refuse<HistoryParams>("history takes device, since and limit");
        }
    }
    return Accept(std::move(out));
}

Parsed<FirmwareParams> ParseFirmwareParams(const QueryItems& query) {
    constexpr std::int64_t kMaxCount = 1000;
    FirmwareParams out;
    // Pairs each key with the field it fills, so one check serves all three. A new count needs a
    // row here and its name in the refusal below.
    const std::pair<const char*, std::size_t FirmwareParams::*> counts[] = {
        {"parallel", &FirmwareParams::parallel},
        {"canary", &FirmwareParams::canary},
        {"max_failures", &FirmwareParams::maxFailures},
    };
    for (const auto& [name, value] : query) {
        const std::string& key = name;  // a binding a lambda may capture
        if (key == "devices") {
            std::string_view rest = value;
            // Takes one id per turn: "a,b" gives "a" and leaves "b", which has no comma and is
            // taken whole. A comma in front refuses ",a" and "a,,b", while the one at the end of
            // "a," is dropped. A repeated "devices" key adds to the list.
            while (!rest.empty()) {
                const auto comma = rest.find(',');
                if (comma == 0) {
                    return Refuse<FirmwareParams>("devices takes ids separated by commas");
                }
                out.devices.emplace_back(rest.substr(0, comma));
                rest.remove_prefix(comma == std::string_view::npos ? rest.size() : comma + 1);
            }
            continue;
        }
        const auto count = std::find_if(std::begin(counts), std::end(counts),
                                        [&key](const auto& c) { return key == c.first; });
        if (count == std::end(counts)) {
            return Refuse<FirmwareParams>(
                "firmware takes devices, parallel, canary and max_failures");
        }
        const auto n = Digits(value, kMaxCount);
        if (!n) {
            return Refuse<FirmwareParams>(key + " must be a number 0-" + std::to_string(kMaxCount));
        }
        out.*(count->second) = static_cast<std::size_t>(*n);
    }
    // Catches both a missing key and an empty "devices=", which adds nothing in the loop.
    if (out.devices.empty()) {
        return Refuse<FirmwareParams>("name the devices to update: devices=a,b");
    }
    return Accept(std::move(out));
}

// Two levels of optional: an accepted result with an empty value inside means that no "since" was
// given, while a refusal has no value at all. Callers must keep the two apart.
Parsed<std::optional<std::int64_t>> ParseSinceSeq(const QueryItems& query) {
    std::optional<std::int64_t> since;
    for (const auto& [key, value] : query) {
        if (key != "since") {
            return Refuse<std::optional<std::int64_t>>("events take since=SEQ only");
        }
        since = Digits(value, std::int64_t{1} << 62);
        if (!since) {
            return Refuse<std::optional<std::int64_t>>("since must be an event's seq");
        }
    }
    return Accept(since);
}

// Splits at "&" and "=" before decoding, so an escaped %26 or %3D stays part of its key or value.
// Items keep their order, and repeated keys are all kept for the caller to judge.
Parsed<QueryItems> ParseQuery(std::string_view query) {
    QueryItems out;
    while (!query.empty()) {
        const auto amp = query.find('&');
        std::string item(query.substr(0, amp));
        query.remove_prefix(amp == std::string_view::npos ? query.size() : amp + 1);
        // Passes over the gap in "a=1&&b=2" and a leading "&".
        if (item.empty()) {
            continue;
        }
        // Must come before PercentDecode: "1+2%2B" becomes "1 2%2B" and then "1 2+". The other way
        // round, the escaped plus would be lost as a blank.
        for (char& c : item) {
            c = c == '+' ? ' ' : c;
        }
        // Only the first "=" separates, so "x=1=2" gives the value "1=2". Without one, the whole
        // item is the key and its value is empty.
        const auto eq = item.find('=');
        auto key = PercentDecode(std::string_view(item).substr(0, eq));
        auto value = PercentDecode(eq == std::string::npos ? std::string_view{}
                                                           : std::string_view(item).substr(eq + 1));
        if (!key || !value) {
            return Refuse<QueryItems>("the query has a broken %-escape");
        }
        out.emplace_back(std::move(*key), std::move(*value));
    }
    return Accept(std::move(out));
}
