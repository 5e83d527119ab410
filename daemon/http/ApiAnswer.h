#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <string>
#include <utility>
#include <vector>

#include "daemon/hub/SiteHub.h"

// One answer of the API, as the server writes it: a status, a body and its headers.
struct ApiAnswer {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    std::vector<std::pair<QByteArray, QByteArray>> headers;

    static ApiAnswer Json(const QJsonObject& object, int status = 200);
    static ApiAnswer Json(const QJsonArray& array, int status = 200);
    static ApiAnswer Error(int status, const std::string& error);  // {"error": "..."}
    static ApiAnswer Ok();                                         // {"ok": true}
    // The hub's outcome: {"ok": true, "text": ...} or the error with its status.
    static ApiAnswer From(const HubResult& result);
};

// The HTTP status of a hub error: 400, 404, 409, 503, 504, 502, 500.
int HttpStatus(HubError error);
