/*
 * Holds the table of routes and finds the row a request belongs to. MatchRoute() cuts the path at
 * its slashes and tries the rows in order; Captures() compares one row segment by segment and
 * decodes the parameters. A path that fits a row of another method is remembered, so that the
 * caller can tell a wrong method from an unknown path. The table is constant, which lets a match
 * point straight into it for as long as the program runs.
 */
#include "daemon/http/ApiRoutes.h"

#include "common/text/Hex.h"

namespace {

using enum ApiRouteId;
using enum ApiMethod;

// Left without a value on purpose: ApiGate::Admit() passes a route with no role before it looks at
// any credentials.
constexpr std::optional<Role> kOpen;
constexpr std::optional<Role> kViewer = Role::Viewer;
constexpr std::optional<Role> kOperator = Role::Operator;
constexpr std::optional<Role> kInstaller = Role::Installer;

// The first row that fits both path and method wins. No two rows here can fit the same request; a
// new row whose parameter could also take another row's literal segment, say "/api/scenes/{name}"
// beside "/api/scenes/current", would make the order matter. The same path may stand in several
// rows, one for each method.
const std::vector<ApiRoute> kRoutes = {
    {Health, Get, "/healthz", kOpen, "Whether the service runs", "", "Health"},
    {Login, Post, "/api/login", kOpen, "Log in: a session cookie and its CSRF token", "Login",
     "Session"},
    {Logout, Post, "/api/logout", kViewer, "End this session", "", ""},
    {Session, Get, "/api/session", kViewer,
     "Who asks, and a session's CSRF token again (a page reloaded cannot read its cookie)", "",
     "Session"},
    {OpenApi, Get, "/api/openapi.json", kViewer, "This description", "", "Document"},
    {Metrics, Get, "/metrics", kViewer, "Counters in the Prometheus text format", "", "Metrics"},
    {Events, Get, "/api/events", kViewer,
     "A WebSocket of every change; ?since=SEQ catches up, else a snapshot comes first", "",
     "Event"},
    {Devices, Get, "/api/devices", kViewer, "Every device's state", "", "DeviceList"},
    {Device, Get, "/api/devices/{id}", kViewer, "One device's state", "", "Device"},
    {Route, Post, "/api/devices/{id}/route", kOperator,
     "Route an input to an output (or \"all\"), answered once the device confirmed", "Route",
     "Confirmed"},
    {Labels, Put, "/api/devices/{id}/labels", kInstaller, "Name the inputs and outputs", "Labels",
     ""},
    {DisplayName, Put, "/api/devices/{id}/display_name", kInstaller,
     "The device's name on this site", "DisplayName", ""},
    {Tags, Put, "/api/devices/{id}/tags", kInstaller, "The device's room and rack", "Tags", ""},
    {Lock, Post, "/api/devices/{id}/outputs/{output}/lock", kOperator,
     "Lock an output against everyone else's routes", "", ""},
    {Unlock, Delete, "/api/devices/{id}/outputs/{output}/lock", kOperator,
     "Free an output (another's lock: admin only)", "", ""},
    {Edid, Put, "/api/devices/{id}/inputs/{input}/edid", kInstaller,
     "An input's EDID; keys left out keep the device's value", "Edid", "Confirmed"},
    {Name, Put, "/api/devices/{id}/name", kInstaller,
     "The device's own name (16 Latin-1 characters)", "Name", "Confirmed"},
    {Network, Put, "/api/devices/{id}/network", kInstaller,
     "The device's IP record; fields left out keep the device's value", "Network", "Confirmed"},
    {Restart, Post, "/api/devices/{id}/restart", kInstaller, "Restart the device", "", "Confirmed"},
    {Defaults, Post, "/api/devices/{id}/defaults", kInstaller, "Factory defaults", "", "Confirmed"},
    {Power, Post, "/api/devices/{id}/power", kInstaller, "Power on or off", "Power", "Confirmed"},
    {Scenes, Get, "/api/scenes", kViewer, "Every scene", "", "SceneList"},
    {Scene, Get, "/api/scenes/{name}", kViewer, "One scene", "", "Scene"},
    {SaveScene, Put, "/api/scenes/{name}", kOperator,
     "Save a scene from routes or from the current routes of outputs", "SceneBody", ""},
    {DeleteScene, Delete, "/api/scenes/{name}", kOperator, "Delete a scene", "", ""},
    {Recall, Post, "/api/scenes/{name}/recall", kOperator,
     "Send what differs, the devices in parallel; a report per route", "Force", "Report"},
    {History, Get, "/api/history", kViewer,
     "Recorded changes, newest last (?device=, ?since=, ?limit=)", "", "HistoryList"},
    {Undo, Post, "/api/undo", kOperator,
     "Set back the last changes of your own (\"site\": everyone's, admin only)", "Undo", "Report"},
    {Firmware, Post, "/api/firmware", kInstaller,
     "Update the firmware of serial devices (?devices=a,b; ?parallel=, ?canary=, "
     "?max_failures=): the file as the body; progress as \"firmware\" events",
     "FirmwareFile", "FirmwareStarted"},
    {FirmwareCampaign, Get, "/api/firmware/{id}", kViewer,
     "A firmware campaign's state and its report per device", "", "FirmwareCampaign"},
};

std::vector<std::string_view> Segments(std::string_view path) {
    std::vector<std::string_view> out;
    // A path without a leading slash gives no segments and so fits no row, since each row has at
    // least one. A trailing slash gives an empty last segment: "/api/devices/" becomes "api",
    // "devices", "", which has the length of "/api/devices/{id}" but is turned down in Captures()
    // for its empty parameter.
    if (path.empty() || path.front() != '/') {
        return out;
    }
    path.remove_prefix(1);
    for (;;) {
        const auto slash = path.find('/');
        out.push_back(path.substr(0, slash));
        if (slash == std::string_view::npos) {
            return out;
        }
        path.remove_prefix(slash + 1);
    }
}

// The parameters of `route` when `path` is its, else none.
std::optional<std::map<std::string, std::string>> Captures(
    const ApiRoute& route, const std::vector<std::string_view>& path) {
    const auto pattern = Segments(route.path);
    if (pattern.size() != path.size()) {
        return std::nullopt;
    }
    std::map<std::string, std::string> params;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const auto p = pattern[i];
        if (p.size() > 2 && p.front() == '{' && p.back() == '}') {
            // Decoded only now, after the split, so "a%2Fb" arrives as the one value "a/b".
            // Literal segments are compared as they came: "/api/%64evices" is not "/api/devices".
            auto value = PercentDecode(path[i]);
            if (!value || value->empty()) {
                return std::nullopt;
            }
            params.emplace(std::string(p.substr(1, p.size() - 2)), std::move(*value));
        } else if (p != path[i]) {
            return std::nullopt;
        }
    }
    return params;
}

}  // namespace

std::string_view MethodName(ApiMethod method) {
    switch (method) {
        case Get:
            return "GET";
        case Post:
            return "POST";
        case Put:
            return "PUT";
        case Delete:
            return "DELETE";
    }
    // Reached only by a value outside the enumeration; the switch covers each named method.
    return "GET";
}

const std::vector<ApiRoute>& ApiRoutes() {
    return kRoutes;
}

RouteMatch MatchRoute(ApiMethod method, std::string_view path) {
    RouteMatch match;
    const auto segments = Segments(path);
    for (const auto& route : kRoutes) {
        auto params = Captures(route, segments);
        if (!params) {
            continue;
        }
        if (route.method == method) {
            return {&route, false, std::move(*params)};
        }
        // The search goes on, as a later row may have the same path with the right method: PUT
        // "/api/scenes/x" passes the GET row before it reaches its own. With GET "/api/login" no
        // such row follows, and the answer is no route but a known path.
        match.pathKnown = true;
    }
    return match;
}

std::optional<std::string> PercentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\0') {
            return std::nullopt;
        }
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // Both hex digits must still be there: "%4" stops here (0 + 2 >= 2), "%41" goes on (0 + 2
        // < 3).
        if (i + 2 >= text.size()) {
            return std::nullopt;
        }
        const int high = HexDigitValue(static_cast<unsigned char>(text[i + 1]));
        const int low = HexDigitValue(static_cast<unsigned char>(text[i + 2]));
        // A negative value means no hex digit. Two zeros are "%00", refused like the raw NUL
        // above, so that no decoded text can hold one.
        if (high < 0 || low < 0 || (high == 0 && low == 0)) {
            return std::nullopt;
        }
        // For "%41" this is 4 * 16 + 1 = 65, an "A". The two digits are then skipped here and the
        // "%" by the loop's own step.
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return out;
}
