#pragma once

#include <QJsonValue>
#include <optional>
#include <string>
#include <string_view>

#include "daemon/http/ApiBodies.h"

// The requests that arrive on PREFIX/bridge/request/VERB, checked into values before anything
// acts on them. A payload is a JSON object with the keys of the HTTP API's body for the same
// action, plus "device" where one device is meant and an optional "transaction" (a string or a
// number) that the response carries back:
//   route         device, input, output ("all" too)
//   scene/save    name, routes or from_current
//   scene/recall  name
//   scene/remove  name
//   label/set     device, inputs and/or outputs
//   lock, unlock  device, output
//   undo          count
//   refresh       device
//   health        nothing
// Forcing a lock ("force") and undoing the whole site ("site") are an admin's, which MQTT's
// one client is not: they are refused.
inline constexpr const char* kRequestVerbs[] = {
    "route", "scene/save", "scene/recall", "scene/remove", "label/set",
    "lock",  "unlock",     "undo",         "refresh",      "health"};

struct BridgeRequest {
    std::string verb;
    std::string device;  // for the verbs that name one
    std::string name;    // a scene's
    RouteBody route;
    LabelsBody labels;
    SceneBody scene;
    PortRef output;  // lock, unlock
    UndoBody undo;
};

struct ParsedRequest {
    std::optional<BridgeRequest> request;
    std::string error;  // when refused: nothing of the payload but its key names
    QJsonValue transaction = QJsonValue::Undefined;  // when the payload gave none, or unreadable
};

ParsedRequest ParseRequest(std::string_view verb, std::string_view payload);

// Bounds of what a request may be: larger ones are refused unread.
inline constexpr std::size_t kMaxRequestBytes = 64 * 1024;
inline constexpr qsizetype kMaxTransactionChars = 128;
