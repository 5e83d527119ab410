#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "daemon/DeviceLink.h"
#include "daemon/site/SiteTypes.h"

// The API's request bodies and parameters, checked into values before anything acts on them.
// Each parser answers the value or a sentence for the 400 answer's "error"; nothing of the input
// goes into that sentence but its field names.

template <typename T>
struct Parsed {
    std::optional<T> value;
    std::string error;
};

// An input or output as a request names it: a number 1-8, or a label to look up on the device.
struct PortRef {
    int number = 0;     // 1-8; 0 with an empty label: every output ("all")
    std::string label;  // when named by label
    bool All() const { return number == 0 && label.empty(); }
    bool operator==(const PortRef&) const = default;
};

// {"input": N|LABEL, "output": M|LABEL|"all", "force": bool}
struct RouteBody {
    PortRef input;
    PortRef output;
    bool force = false;
};
Parsed<RouteBody> ParseRouteBody(std::string_view body);

// {"inputs": [8 strings], "outputs": [8 strings]}, either or both.
struct LabelsBody {
    std::optional<std::array<std::string, kSitePorts>> inputs;
    std::optional<std::array<std::string, kSitePorts>> outputs;
};
Parsed<LabelsBody> ParseLabelsBody(std::string_view body);

// {"routes": [{"device", "output", "input"}, ...]} or
// {"from_current": [{"device", "outputs": [M, ...]}, ...]}.
struct SceneRouteRef {
    std::string device;
    PortRef output;
    PortRef input;
};
struct SceneOutputsRef {
    std::string device;
    std::vector<PortRef> outputs;
};
struct SceneBody {
    std::optional<std::vector<SceneRouteRef>> routes;
    std::optional<std::vector<SceneOutputsRef>> fromCurrent;  // exactly one of the two
};
Parsed<SceneBody> ParseSceneBody(std::string_view body);

// {KEY: N|LABEL}: the one input or output a body names ("all" is no port here).
Parsed<PortRef> ParsePortBody(std::string_view body, std::string_view key);

// {"count": N, "site": bool}
struct UndoBody {
    std::size_t count = 1;
    bool site = false;
};
Parsed<UndoBody> ParseUndoBody(std::string_view body);

// {"user", "password"}
struct LoginBody {
    std::string user;
    std::string password;
};
Parsed<LoginBody> ParseLoginBody(std::string_view body);

// {"force": bool}; an empty body is no force.
Parsed<bool> ParseForceBody(std::string_view body);
// {"address", "mask", "gateway": "A.B.C.D", "dhcp": bool}, at least one: a NetRecord command.
Parsed<DeviceCommand> ParseNetworkBody(std::string_view body);
// {"on": bool}
Parsed<bool> ParsePowerBody(std::string_view body);
// {KEY: "text"}: the one string a body carries ("name", "display_name").
Parsed<std::string> ParseTextBody(std::string_view body, std::string_view key);
// {"room": "...", "rack": "..."}; a key left out is empty.
Parsed<DeviceTags> ParseTagsBody(std::string_view body);
// A JSON object, for bodies that go on to a parser of their own (the EDID's).
Parsed<std::string> ParseObjectBody(std::string_view body);

// An input or output number in a path: "1" to "8".
Parsed<int> ParsePortNumber(std::string_view text);

// A URL's query ("a=1&b=x%20y"), each key and value percent-decoded ("+" is a space).
using QueryItems = std::vector<std::pair<std::string, std::string>>;
Parsed<QueryItems> ParseQuery(std::string_view query);

// GET /api/history's parameters, already percent-decoded: device=ID, since=TIME (milliseconds
// since 1970 or ISO 8601), limit=N.
struct HistoryParams {
    std::string device;
    std::int64_t since = 0;
    std::size_t limit = 0;
};
Parsed<HistoryParams> ParseHistoryParams(const QueryItems& query);

// POST /api/firmware's parameters: devices=a,b (required, in the order they go), parallel=N,
// canary=N and max_failures=N as lumarixctl flash takes them (0: no limit).
struct FirmwareParams {
    std::vector<std::string> devices;
    std::size_t parallel = 0;
    std::size_t canary = 0;
    std::size_t maxFailures = 0;
};
Parsed<FirmwareParams> ParseFirmwareParams(const QueryItems& query);

// ?since=SEQ of the events' WebSocket; none when absent.
Parsed<std::optional<std::int64_t>> ParseSinceSeq(const QueryItems& query);

// Bounds of what one request may ask for.
inline constexpr std::size_t kMaxUndoCount = 1000;
inline constexpr std::size_t kMaxHistoryLimit = 100000;
