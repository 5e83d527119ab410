/*
 * Writes an HTTP/1.1 request, sends it over a connection and blocks in a local event loop until
 * that connection ends. Call ties the steps together: Request makes the bytes, the connection's
 * callback stores the outcome, and Answer turns status and body into a result. running_ and
 * abortedWhy_ link Call with Abort, which the deadline or an outside caller may use while the loop
 * runs.
 */
#include "ctl/ServiceClient.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QTimer>

#include "common/text/ControlCharacters.h"
#include "ctl/HttpConnection.h"

namespace {

// What an error status of the service means to lumarixctl, and what to say when its answer
// gives no reason of its own.
struct StatusMeaning {
    int http;
    int exit;
    const char* what;
};
constexpr StatusMeaning kStatuses[] = {
    {400, kExitUsage, "the service refused the request"},
    {401, kExitLink, "the service wants a token"},
    {403, kExitLink, "the token's role may not do this"},
    {404, kExitLink, "the service has no such device"},
    {409, kExitFailed, "the output is locked by someone else"},
    {503, kExitFailed, "the device is offline"},
    {504, kExitFailed, "the device did not confirm in time"},
};

// An error that is missing or not a string reads as empty and yields `otherwise`.
std::string Reason(const QJsonObject& body, const char* otherwise) {
    const QString error = body[QStringLiteral("error")].toString();
    // The service's text reaches a terminal: nothing in it is sent raw.
    return error.isEmpty() ? otherwise : EscapeControls(error.toStdString());
}

}  // namespace

std::string ServiceClient::UrlProblem(const QUrl& url) {
    if (!url.isValid() ||
        (url.scheme() != QStringLiteral("http") && url.scheme() != QStringLiteral("https"))) {
        return "--via takes the service's http:// or https:// URL, such as "
               "http://127.0.0.1:8080";
    }
    // Request takes only host, port and path from the URL, so the parts refused here would
    // otherwise be dropped silently.
    if (url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment()) {
        return "--via takes the service's URL with a host and no user, query or fragment: the "
               "token comes from $LUMARIX_TOKEN or --token-file";
    }
    return {};
}

ServiceClient::ServiceClient(QUrl base, std::string token, int timeoutMs, std::string caFile)
    : base_(std::move(base)), caFile_(std::move(caFile)), timeoutMs_(timeoutMs) {
    if (!token.empty()) {
        authorization_ = "Bearer " + QByteArray::fromStdString(token);
    }
}

ServiceClient::~ServiceClient() = default;

// The request as it goes on the wire. The site's service is reached directly, never through a
// proxy that would see the token; a redirect is an answer like any other, never followed, since
// it would carry the token elsewhere.
QByteArray ServiceClient::Request(const QByteArray& method, const QString& path,
                                  const std::optional<QJsonObject>& body) const {
    QString prefix = base_.path(QUrl::FullyEncoded);
    // The routes begin with a slash, so a base path of /lumarix/ is cut to /lumarix and the target
    // becomes /lumarix/api/devices/x; a bare / becomes empty.
    while (prefix.endsWith(QLatin1Char('/'))) {
        prefix.chop(1);
    }
    const QByteArray target = prefix.toLatin1() + path.toUtf8();  // the routes' paths are plain
    QByteArray host = base_.host(QUrl::FullyEncoded).toUtf8();
    if (host.contains(':')) {
        host = '[' + host + ']';  // an IPv6 address
    }
    // port() is -1 when the URL names none; the header then holds the host alone, which means the
    // scheme's default port.
    if (base_.port() > 0) {
        host += ':' + QByteArray::number(base_.port());
    }
    QByteArray request = method + ' ' + target + " HTTP/1.1\r\nHost: " + host +
                         "\r\nAccept: application/json\r\nConnection: close\r\n";
    if (!authorization_.isEmpty()) {
        request += "Authorization: " + authorization_ + "\r\n";
    }
    QByteArray payload;
    if (body) {
        payload = QJsonDocument(*body).toJson(QJsonDocument::Compact);
        request += "Content-Type: application/json\r\n";
    }
    // A POST or PUT without a body still states a length of 0, while a GET without one has no such
    // header.
    if (body || method != "GET") {
        request += "Content-Length: " + QByteArray::number(payload.size()) + "\r\n";
    }
    return request + "\r\n" + payload;
}

AccessResult ServiceClient::Call(const QByteArray& method, const QString& path,
                                 const std::optional<QJsonObject>& body, QJsonObject& answer) {
    const bool tls = base_.scheme() == QStringLiteral("https");
    HttpConnection::Target target{base_.host().toStdString(),
                                  static_cast<std::uint16_t>(base_.port(tls ? 443 : 80)), tls,
                                  caFile_};
    QEventLoop loop;
    std::optional<HttpConnection::Outcome> outcome;
    // The callback writes to locals by reference, so loop and outcome are declared before the
    // connection and outlive it.
    HttpConnection connection([&](const HttpConnection::Outcome& ended) {
        outcome = ended;
        loop.quit();
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [this] {
        Abort("lumarixd did not answer within " + std::to_string(timeoutMs_) + " ms");
    });
    // Abort keeps only the first reason, so one left from an earlier call would block a new one
    // and make this call end as aborted.
    abortedWhy_.clear();
    running_ = &connection;
    connection.Start(std::move(target), Request(method, path, body).toStdString());
    deadline.start(timeoutMs_);
    // The connection may already have ended within Start. quit() has no effect on a loop that is
    // not yet running, so exec() would then wait for an end that has passed.
    if (!outcome) {
        loop.exec();
    }
    running_ = nullptr;
    // An abort takes precedence over the outcome, so the caller gets its reason and not the
    // connection's error.
    if (!abortedWhy_.empty()) {
        return {false, abortedWhy_};
    }
    const std::string where = base_.toDisplayString().toStdString();
    if (!outcome->answered) {
        if (outcome->refused) {
            return {
                false,
                where + ": connection refused: no lumarixd listens there (see its [http] listen)",
                kExitLink};
        }
        // Before the request went out the service could not be reached; a connection that
        // ended after it may have carried the command out, as a device that vanished may have.
        return {false, where + ": " + outcome->error, outcome->sent ? kExitFailed : kExitLink};
    }
    const std::string& text = outcome->response.Body();
    return Answer(outcome->response.Status(),
                  QByteArray(text.data(), static_cast<qsizetype>(text.size())), answer);
}

void ServiceClient::Abort(const std::string& why) {
    // The first reason wins: a deadline that fires after Ctrl-C does not replace it. With no call
    // running nothing happens, and the reason is not kept for the next call.
    if (running_ != nullptr && abortedWhy_.empty()) {
        abortedWhy_ = why;
        running_->Abort(why);
    }
}

AccessResult ServiceClient::Answer(int code, const QByteArray& body, QJsonObject& answer) const {
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    // A body that cannot be parsed or is no object gives an empty object, so the lookups for an
    // error status work either way.
    answer = document.object();
    if (code >= 200 && code < 300) {
        if (!document.isObject()) {
            return {false, "lumarixd's answer is no JSON object", kExitFailed};
        }
        // A 2xx object without "ok" counts as success; only an explicit false does not.
        if (answer[QStringLiteral("ok")] == QJsonValue(false)) {
            return {false, Reason(answer, "lumarixd reports a failure"), kExitFailed};
        }
        return {true, EscapeControls(answer[QStringLiteral("text")].toString().toStdString()),
                kExitOk};
    }
    std::string text = "lumarixd: ";
    int exit = kExitFailed;
    const char* otherwise = "the service refused the request";
    // A status outside the table, such as 500, keeps kExitFailed and the general text. For 404 the
    // exit is kExitLink, and the table's text appears only if the answer gives no error of its
    // own.
    for (const auto& meaning : kStatuses) {
        if (meaning.http == code) {
            exit = meaning.exit;
            otherwise = meaning.what;
        }
    }
    text += Reason(answer, otherwise) + " (HTTP " + std::to_string(code) + ")";
    if (code == 401) {
        text += authorization_.isEmpty() ? ": set LUMARIX_TOKEN or give --token-file FILE"
                                         : ": the token given was not accepted";
    }
    return {false, text, exit};
}
