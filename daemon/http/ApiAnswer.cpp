/*
 * Builds the API's answers as compact JSON. Error, Ok and From all end in the object overload of
 * Json, and From takes the status of a failed hub result from HttpStatus.
 */
#include "daemon/http/ApiAnswer.h"

#include <QJsonDocument>

using namespace Qt::StringLiterals;

ApiAnswer ApiAnswer::Json(const QJsonObject& object, int status) {
    return {status, QJsonDocument(object).toJson(QJsonDocument::Compact), "application/json", {}};
}

ApiAnswer ApiAnswer::Json(const QJsonArray& array, int status) {
    return {status, QJsonDocument(array).toJson(QJsonDocument::Compact), "application/json", {}};
}

ApiAnswer ApiAnswer::Error(int status, const std::string& error) {
    return Json(QJsonObject{{u"error"_s, QString::fromStdString(error)}}, status);
}

ApiAnswer ApiAnswer::Ok() {
    return Json(QJsonObject{{u"ok"_s, true}});
}

ApiAnswer ApiAnswer::From(const HubResult& result) {
    if (!result.ok()) {
        return Error(HttpStatus(result.error), result.text);
    }
    QJsonObject body{{u"ok"_s, true}};
    // The key is left out when there is no text, so clients must not count on it.
    if (!result.text.empty()) {
        body.insert(u"text"_s, QString::fromStdString(result.text));
    }
    return Json(body);
}

int HttpStatus(HubError error) {
    switch (error) {
        case HubError::None:
            return 200;
        case HubError::BadInput:
            return 400;
        case HubError::NotFound:
            return 404;
        case HubError::Locked:
            return 409;
        case HubError::Offline:
            return 503;
        case HubError::Timeout:
            return 504;
        case HubError::Failed:
            return 502;
        case HubError::Storage:
            return 500;
    }
    // Reached only by a value that is none of the enumerators. The switch has no default, so a
    // compiler can warn when a new enumerator lacks its case.
    return 500;
}
