#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "daemon/users/Users.h"

// The HTTP API's routing table: every route the service answers, with the role it needs and
// what the OpenAPI document says of it. The server dispatches from it and the document is made
// from it, so that the two cannot disagree.

enum class ApiMethod { Get, Post, Put, Delete };
std::string_view MethodName(ApiMethod method);  // "GET", ...

enum class ApiRouteId {
    Health,
    Login,
    Logout,
    Session,
    OpenApi,
    Metrics,
    Events,
    Devices,
    Device,
    Route,
    Labels,
    DisplayName,
    Tags,
    Lock,
    Unlock,
    Edid,
    Name,
    Network,
    Restart,
    Defaults,
    Power,
    Scenes,
    Scene,
    SaveScene,
    DeleteScene,
    Recall,
    History,
    Undo,
    Firmware,
    FirmwareCampaign,
};

struct ApiRoute {
    ApiRouteId id;
    ApiMethod method;
    std::string_view path;     // segments in braces are parameters: "/api/devices/{id}"
    std::optional<Role> role;  // none: answers without credentials
    std::string_view summary;
    std::string_view body;    // the request body's schema in the document; empty: no body
    std::string_view answer;  // the success answer's schema; empty: {"ok": true}
    // Whether the route changes something (a cookie request needs its CSRF token then).
    bool Changes() const { return method != ApiMethod::Get && id != ApiRouteId::Login; }
};

const std::vector<ApiRoute>& ApiRoutes();

struct RouteMatch {
    const ApiRoute* route = nullptr;            // none: see `pathKnown`
    bool pathKnown = false;                     // the path is a route's, with another method
    std::map<std::string, std::string> params;  // percent-decoded
};
// `path` as it came, still percent-encoded: an encoded "/" stays inside its segment.
RouteMatch MatchRoute(ApiMethod method, std::string_view path);

// "%41b" -> "Ab"; none for a broken escape or a NUL, raw or decoded.
std::optional<std::string> PercentDecode(std::string_view text);
