/*
 * Builds the API description as a JSON object from two tables: the schema texts here and the
 * routes of ApiRoutes(). OpenApiDocument parses the schemas, turns each route into an operation
 * and files it under its path and method. Operations point at schemas by name through Ref, and at
 * the security schemes by the keys bearer and session, so those names have to agree across the
 * tables and functions. A new route therefore appears by itself, but a new body or answer name
 * also needs an entry in kSchemas.
 */
#include "daemon/http/OpenApiDocument.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <utility>

#include "daemon/http/ApiGate.h"
#include "daemon/http/ApiRoutes.h"

using namespace Qt::StringLiterals;

namespace {

// The schemas that the routing table names, as JSON Schema text.
constexpr std::pair<const char*, const char*> kSchemas[] = {
    {"Error", R"({"type": "object", "required": ["error"],
                 "properties": {"error": {"type": "string"}}})"},
    {"Ok", R"({"type": "object", "properties": {"ok": {"const": true}}})"},
    {"Confirmed", R"({"type": "object", "properties": {"ok": {"const": true},
                     "text": {"type": "string", "description": "the device's confirmation"}}})"},
    {"Health", R"({"type": "object", "properties": {"ok": {"type": "boolean"}}})"},
    {"Port", R"({"oneOf": [{"type": "integer", "minimum": 1, "maximum": 8},
                {"type": "string", "description": "a label"}]})"},
    {"Login", R"({"type": "object", "required": ["user", "password"],
                 "properties": {"user": {"type": "string"}, "password": {"type": "string"}}})"},
    {"Session", R"({"type": "object", "description":
                   "with the cookie lumarix_session; send csrf as X-CSRF-Token on every change",
                   "properties": {"user": {"type": "string"}, "role": {"type": "string"},
                                  "csrf": {"type": "string", "description":
                                    "empty for a bearer token and on a site without users"},
                                  "idle_minutes": {"type": "integer", "description":
                                    "the session ends after this long unused"}}})"},
    {"Document", R"({"type": "object"})"},
    {"Metrics", R"({"type": "string", "description": "Prometheus text format 0.0.4"})"},
    {"Event", R"({"type": "object", "required": ["seq", "type"],
                 "description": "one WebSocket message; the first is a snapshot unless ?since=SEQ can be caught up",
                 "properties": {"seq": {"type": "integer"}, "type": {"enum":
                   ["snapshot", "state", "availability", "labels", "locks", "tags", "scenes",
                    "history", "firmware"]}, "device": {"type": "string"}, "by": {"type": "string"},
                   "devices": {"type": "array", "items": {"$ref": "#/components/schemas/Device"}},
                   "scenes": {"type": "array", "items": {"$ref": "#/components/schemas/Scene"}}}})"},
    {"Lock", R"({"oneOf": [{"type": "null"}, {"type": "object", "properties":
                {"owner": {"type": "string"}, "since": {"type": "integer"}}}]})"},
    {"Device", R"({"type": "object", "description": "the state of lumarixctl status --json and",
                  "properties": {"id": {"type": "string"}, "online": {"type": "boolean"},
                    "display_name": {"type": "string"},
                    "labels": {"type": "object", "properties": {
                      "inputs": {"type": "array", "items": {"type": "string"}},
                      "outputs": {"type": "array", "items": {"type": "string"}}}},
                    "locks": {"type": "array", "items": {"$ref": "#/components/schemas/Lock"}},
                    "tags": {"$ref": "#/components/schemas/Tags"}}})"},
    {"DeviceList", R"({"type": "array", "items": {"$ref": "#/components/schemas/Device"}})"},
    {"Route", R"({"type": "object", "required": ["input", "output"], "properties": {
                 "input": {"$ref": "#/components/schemas/Port"},
                 "output": {"oneOf": [{"$ref": "#/components/schemas/Port"}, {"const": "all"}]},
                 "force": {"type": "boolean", "description": "over another's lock: admin"}}})"},
    {"Labels", R"({"type": "object", "properties": {
                  "inputs": {"type": "array", "items": {"type": "string"}, "minItems": 8, "maxItems": 8},
                  "outputs": {"type": "array", "items": {"type": "string"}, "minItems": 8, "maxItems": 8}}})"},
    {"DisplayName", R"({"type": "object", "required": ["display_name"],
                       "properties": {"display_name": {"type": "string"}}})"},
    {"Tags", R"({"type": "object", "properties": {"room": {"type": "string"},
                "rack": {"type": "string"}}})"},
    {"Edid", R"({"type": "object", "description": "keys of the state's inputs entries"})"},
    {"Name",
     R"({"type": "object", "required": ["name"], "properties": {"name": {"type": "string"}}})"},
    {"Power",
     R"({"type": "object", "required": ["on"], "properties": {"on": {"type": "boolean"}}})"},
    {"SceneRoute", R"({"type": "object", "required": ["device", "output", "input"], "properties": {
                      "device": {"type": "string"}, "output": {"$ref": "#/components/schemas/Port"},
                      "input": {"$ref": "#/components/schemas/Port"}}})"},
    {"Scene", R"({"type": "object", "properties": {"name": {"type": "string"},
                 "routes": {"type": "array", "items": {"$ref": "#/components/schemas/SceneRoute"}},
                 "active": {"type": "boolean"}}})"},
    {"SceneList", R"({"type": "array", "items": {"$ref": "#/components/schemas/Scene"}})"},
    {"SceneBody", R"({"type": "object", "properties": {
                     "routes": {"type": "array", "items": {"$ref": "#/components/schemas/SceneRoute"}},
                     "from_current": {"type": "array", "items": {"type": "object", "properties": {
                       "device": {"type": "string"}, "outputs": {"type": "array",
                       "items": {"$ref": "#/components/schemas/Port"}}}}}}})"},
    {"Force", R"({"type": "object", "properties": {"force": {"type": "boolean"}}})"},
    {"Report", R"({"type": "object", "properties": {"ok": {"type": "boolean"},
                  "error": {"type": "string"}, "routes": {"type": "array", "items": {
                    "type": "object", "properties": {"device": {"type": "string"},
                    "output": {"type": "integer"}, "input": {"type": "integer"},
                    "ok": {"type": "boolean"}, "text": {"type": "string"}}}}}})"},
    {"HistoryEntry", R"({"type": "object", "properties": {"id": {"type": "integer"},
                        "time": {"type": "string", "format": "date-time"}, "by": {"type": "string"},
                        "via": {"type": "string"}, "address": {"type": "string"},
                        "device": {"type": "string"}, "what": {"type": "string"},
                        "before": {"type": "string"}, "after": {"type": "string"},
                        "ok": {"type": "boolean"}, "outcome": {"type": "string"}}})"},
    {"HistoryList", R"({"type": "array", "items": {"$ref": "#/components/schemas/HistoryEntry"}})"},
    {"Undo", R"({"type": "object", "properties": {"count": {"type": "integer", "minimum": 1},
                "site": {"type": "boolean", "description": "everyone's changes: admin"}}})"},
    {"FirmwareFile", R"({"type": "string", "format": "binary",
                        "description": "the firmware file, as the loader takes it"})"},
    {"FirmwareStarted", R"({"type": "object", "properties": {"ok": {"const": true},
                           "id": {"type": "string", "description": "GET /api/firmware/{id}"}}})"},
    {"FirmwareCampaign", R"({"type": "object", "description":
                            "the report of lumarixctl flash, and the campaign's id and state",
                            "properties": {"id": {"type": "string"},
                              "state": {"enum": ["running", "ended"]},
                              "devices": {"type": "array", "items": {"type": "string"}},
                              "units": {"type": "array", "items": {"type": "object"}}}})"},
};

// Text that is not a JSON object comes back as an empty object with no error, so a typo in
// kSchemas shows only as an empty schema in the result.
QJsonObject Parse(const char* text) {
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// The name is not looked up, so a route naming a schema that kSchemas lacks yields a reference
// that leads nowhere.
QJsonObject Ref(std::string_view schema) {
    return {
        {u"$ref"_s, u"#/components/schemas/"_s + QString::fromUtf8(schema.data(), schema.size())}};
}

// OpenAPI keys a body by its media type, with the schema one level below; JSON is the default
// because only the firmware upload and the metrics differ.
QJsonObject Content(const QJsonObject& schema, const char* type = "application/json") {
    return {{QLatin1String(type), QJsonObject{{u"schema"_s, schema}}}};
}

// The length is passed along because a string_view need not end in a null byte.
QString Text(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Finds the {name} parts of a route's path and declares each as a string parameter. For
// /api/firmware/{id} the braces are at 14 and 17, so substr(15, 2) gives id. A path without braces
// gives an empty array.
QJsonArray PathParameters(std::string_view path) {
    QJsonArray out;
    // The search resumes at the last closing brace, so several parameters come out in path order.
    // If a closing brace were missing, close would be npos, the rest of the path would become the
    // name and the next find would end the loop.
    for (auto open = path.find('{'); open != std::string_view::npos; open = path.find('{', open)) {
        const auto close = path.find('}', open);
        out.append(QJsonObject{{u"name"_s, Text(path.substr(open + 1, close - open - 1))},
                               {u"in"_s, u"path"_s},
                               {u"required"_s, true},
                               {u"schema"_s, QJsonObject{{u"type"_s, u"string"_s}}}});
        open = close;
    }
    return out;
}

// Translates one row of the route table. Parameters and request body are added only when the route
// has them, while responses and security are written for every route.
QJsonObject Operation(const ApiRoute& route) {
    // OpenAPI wants operationId unique in the whole document. It is the lower-cased method
    // followed by the route id's numeric value, so a GET route with the value 7 becomes get7.
    // Reordering the enumerators of ApiRouteId therefore renames operations for clients generated
    // from this document.
    QJsonObject op{{u"summary"_s, Text(route.summary)},
                   {u"operationId"_s, Text(MethodName(route.method)).toLower() +
                                          QString::number(static_cast<int>(route.id))}};
    const auto parameters = PathParameters(route.path);
    if (!parameters.isEmpty()) {
        op.insert(u"parameters"_s, parameters);
    }
    // Force and Undo are the two bodies a caller may omit; every other one is marked required. The
    // firmware file is sent as raw bytes, hence its own media type. The choices compare schema
    // names, so renaming a schema in the route table must be followed here.
    if (!route.body.empty()) {
        op.insert(
            u"requestBody"_s,
            QJsonObject{{u"required"_s, route.body != "Force" && route.body != "Undo"},
                        {u"content"_s, route.body == "FirmwareFile"
                                           ? Content(Ref(route.body), "application/octet-stream")
                                           : Content(Ref(route.body))}});
    }
    // The metrics answer is the one that is not described as JSON.
    const bool text = route.answer == "Metrics";
    // A route that names no answer schema is described with Ok, the plain confirmation object.
    QJsonObject ok{
        {u"description"_s,
         route.id == ApiRouteId::Events ? u"the upgraded WebSocket's messages"_s : u"done"_s},
        {u"content"_s,
         text ? Content(Ref(route.answer), "text/plain")
              : Content(Ref(route.answer.empty() ? std::string_view("Ok") : route.answer))}};
    // The success status depends on the route: 101 for the upgrade to a WebSocket, 202 for
    // firmware, where the answer carries an id to ask about the campaign later, and 200 for the
    // rest. The default entry covers every other status with the Error schema.
    op.insert(u"responses"_s,
              QJsonObject{{route.id == ApiRouteId::Events     ? u"101"_s
                           : route.id == ApiRouteId::Firmware ? u"202"_s
                                                              : u"200"_s,
                           ok},
                          {u"default"_s, QJsonObject{{u"description"_s, u"refused or failed"_s},
                                                     {u"content"_s, Content(Ref("Error"))}}}});
    // Separate objects in the security array are alternatives, so either the bearer token or the
    // session cookie will do; both keys inside one object would demand the two together.
    if (route.role) {
        op.insert(u"security"_s, QJsonArray{QJsonObject{{u"bearer"_s, QJsonArray{}}},
                                            QJsonObject{{u"session"_s, QJsonArray{}}}});
        // OpenAPI allows extra fields only under names that begin with x-, so the prefix has to
        // stay.
        op.insert(u"x-role"_s, Text(RoleName(*route.role)));
    } else {
        // An empty array states that the operation needs no credentials.
        op.insert(u"security"_s, QJsonArray{});
    }
    return op;
}

}  // namespace

// Nothing is cached: each call parses the schema texts and walks the route table again.
QJsonObject OpenApiDocument() {
    QJsonObject schemas;
    for (const auto& [name, text] : kSchemas) {
        schemas.insert(QLatin1String(name), Parse(text));
    }
    QJsonObject paths;
    for (const auto& route : ApiRoutes()) {
        const QString path = Text(route.path);
        // Routes that differ only in method share one path item. The item so far is fetched, or an
        // empty one for a path not seen yet, and the method is added beside those already there;
        // starting afresh would lose the earlier methods.
        auto item = paths.value(path).toObject();
        item.insert(Text(MethodName(route.method)).toLower(), Operation(route));
        // The fetched item is a copy, so it must be put back for the new method to count.
        paths.insert(path, item);
    }
    // These keys are the ones Operation refers to. The cookie's name comes from kSessionCookie,
    // but the Session schema's description spells a cookie name out as text, which a change of the
    // constant does not reach.
    const QJsonObject security{
        {u"bearer"_s, QJsonObject{{u"type"_s, u"http"_s}, {u"scheme"_s, u"bearer"_s}}},
        {u"session"_s,
         QJsonObject{
             {u"type"_s, u"apiKey"_s}, {u"in"_s, u"cookie"_s}, {u"name"_s, Text(kSessionCookie)}}}};
    // The schemas use const and the null type, which OpenAPI 3.0 does not know, so the version
    // cannot be lowered without rewriting them.
    return {
        {u"openapi"_s, u"3.1.0"_s},
        {u"info"_s, QJsonObject{{u"title"_s, u"lumarixd"_s},
                                {u"version"_s, u"1"_s},
                                {u"description"_s,
                                 u"The site hub's HTTP API. A change made with the session cookie "
                                 u"needs the log-in's csrf value in the X-CSRF-Token header."_s}}},
        {u"paths"_s, paths},
        {u"components"_s, QJsonObject{{u"schemas"_s, schemas}, {u"securitySchemes"_s, security}}}};
}
