/*
 * Turns a verb and its JSON payload into a BridgeRequest, or into a refusal with a sentence that
 * says why. ParseRequest checks the verb, size, JSON form, transaction and device in that order,
 * and the first failure ends it. Fill then reads the verb's own keys through the body parsers,
 * whose value or error Take hands on. Refusals made after the transaction is accepted carry it
 * back to the caller.
 */
#include "daemon/mqtt/BridgeRequest.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// The default, Undefined, marks a refusal made before a good transaction was read.
ParsedRequest Refuse(std::string why, QJsonValue transaction = QJsonValue::Undefined) {
    return {std::nullopt, std::move(why), std::move(transaction)};
}

// On failure `into` keeps its value; on success `error` does. Fill relies on the latter to tell an
// empty name from a parse error.
template <typename T>
bool Take(const Parsed<T>& parsed, T& into, std::string& error) {
    if (!parsed.value) {
        error = parsed.error;
        return false;
    }
    into = *parsed.value;
    return true;
}

// The verb's own keys; empty when they are good.
std::string Fill(BridgeRequest& r, std::string_view body) {
    const std::string& verb = r.verb;
    const bool onDevice = verb == "route" || verb == "label/set" || verb == "lock" ||
                          verb == "unlock" || verb == "refresh";
    // A missing "device" arrives here as an empty string, so both get this answer. The scene
    // verbs, undo and health may go without one.
    if (onDevice && r.device.empty()) {
        return "\"device\" must name a device";
    }
    std::string error;
    // True only for a match at position 0, a prefix test. Every scene verb needs the name;
    // scene/remove needs nothing more.
    if (verb.rfind("scene/", 0) == 0) {
        if (!Take(ParseTextBody(body, "name"), r.name, error) || r.name.empty()) {
            return error.empty() ? "\"name\" must name a scene" : error;
        }
    }
    if (verb == "route") {
        if (!Take(ParseRouteBody(body), r.route, error)) {
            return error;
        }
        // An explicit false passes; only true is refused.
        if (r.route.force) {
            return "forcing a route over a lock is an admin's, and not offered over MQTT";
        }
    } else if (verb == "scene/save") {
        return Take(ParseSceneBody(body), r.scene, error) ? std::string() : error;
    } else if (verb == "scene/recall") {
        bool force = false;
        if (!Take(ParseForceBody(body), force, error)) {
            return error;
        }
        if (force) {
            return "forcing a scene over locks is an admin's, and not offered over MQTT";
        }
    } else if (verb == "label/set") {
        return Take(ParseLabelsBody(body), r.labels, error) ? std::string() : error;
    } else if (verb == "lock" || verb == "unlock") {
        return Take(ParsePortBody(body, "output"), r.output, error) ? std::string() : error;
    } else if (verb == "undo") {
        if (!Take(ParseUndoBody(body), r.undo, error)) {
            return error;
        }
        if (r.undo.site) {
            return "undoing everyone's changes is an admin's, and not offered over MQTT";
        }
    }
    return {};
}

}  // namespace

ParsedRequest ParseRequest(std::string_view verb, std::string_view payload) {
    if (std::find(std::begin(kRequestVerbs), std::end(kRequestVerbs), verb) ==
        std::end(kRequestVerbs)) {
        return Refuse(
            "unknown request; the verbs are route, scene/save, scene/recall, "
            "scene/remove, label/set, lock, unlock, undo, refresh and health");
    }
    // Checked before parsing, so an oversized payload costs no JSON work.
    if (payload.size() > kMaxRequestBytes) {
        return Refuse("the payload is longer than " + std::to_string(kMaxRequestBytes) + " bytes");
    }
    // An empty payload is an empty request (health needs nothing).
    const std::string_view body = payload.empty() ? std::string_view("{}") : payload;
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(
        QByteArray(body.data(), static_cast<qsizetype>(body.size())), &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        return Refuse("the payload is no JSON object");
    }
    const QJsonObject o = doc.object();
    QJsonValue transaction = o.value(u"transaction"_s);
    // A missing transaction is fine; null, a boolean, an array or an object is not. The string's
    // length counts UTF-16 units, not bytes.
    const bool transactionGood =
        transaction.isUndefined() || transaction.isDouble() ||
        (transaction.isString() && transaction.toString().size() <= kMaxTransactionChars);
    if (!transactionGood) {
        return Refuse("\"transaction\" must be a number or a string of at most " +
                      std::to_string(kMaxTransactionChars) + " characters");
    }
    BridgeRequest request;
    request.verb = std::string(verb);
    const QJsonValue device = o.value(u"device"_s);
    if (!device.isUndefined() && !device.isString()) {
        return Refuse("\"device\" must be a string", transaction);
    }
    request.device = device.toString().toStdString();
    // Fill gets the text, not the parsed object, since the body parsers read it themselves.
    if (std::string error = Fill(request, body); !error.empty()) {
        return Refuse(std::move(error), transaction);
    }
    return {std::move(request), {}, transaction};
}
