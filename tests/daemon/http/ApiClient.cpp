/*
 * Sends requests to the service on loopback and turns the replies into plain values, and collects
 * the messages of an event WebSocket. Both clients build their requests with the same helper and
 * depend on the Qt event loop, which QTest's wait functions run, so they need an application
 * object and the thread that created them. Send and SendAndHangUp share Start and differ in how
 * the reply ends: read in full, or aborted after a short wait.
 */
#include "tests/daemon/http/ApiClient.h"

#include <QJsonArray>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslError>
#include <QTest>
#include <QUrl>

namespace {

constexpr int kAnswerMs = 30000;  // a command waits for its device's confirmation

QNetworkRequest Request(std::uint16_t port, const std::string& scheme, const std::string& path,
                        const std::vector<std::pair<std::string, std::string>>& headers) {
    QNetworkRequest request(
        QUrl(QString::fromStdString(scheme + "://127.0.0.1:" + std::to_string(port) + path)));
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    for (const auto& [name, value] : headers) {
        request.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
    }
    return request;
}

}  // namespace

// A body that is not a JSON array gives an empty array, not an error.
QJsonArray HttpAnswer::Array() const {
    return QJsonDocument::fromJson(body).array();
}

std::string HttpAnswer::Error() const {
    return Json().value(QStringLiteral("error")).toString().toStdString();
}

// The caller takes over the reply and has to release it with deleteLater.
QNetworkReply* ApiClient::Start(const std::string& method, const std::string& path,
                                const std::string& body,
                                const std::vector<std::pair<std::string, std::string>>& headers) {
    auto request = Request(port_, tls_ ? "https" : "http", path, headers);
    if (!body.empty()) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    }
    QNetworkReply* reply = manager_.sendCustomRequest(request, QByteArray::fromStdString(method),
                                                      QByteArray::fromStdString(body));
    // Ignoring the errors has an effect only while this signal is being handled, hence the direct
    // slot. It lets a self-signed certificate through.
    QObject::connect(reply, &QNetworkReply::sslErrors, reply,
                     [reply](const QList<QSslError>&) { reply->ignoreSslErrors(); });
    return reply;
}

HttpAnswer ApiClient::Send(const std::string& method, const std::string& path,
                           const std::string& body,
                           const std::vector<std::pair<std::string, std::string>>& headers) {
    QNetworkReply* reply = Start(method, path, body, headers);
    if (!QTest::qWaitFor([&] { return reply->isFinished(); }, kAnswerMs)) {
        reply->abort();
    }
    HttpAnswer answer;
    // Without a status line the attribute is invalid and toInt gives 0, the value for no answer.
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.body = reply->readAll();
    for (const auto& [name, value] : reply->rawHeaderPairs()) {
        answer.headers[name.toLower().toStdString()] = value.toStdString();
    }
    reply->deleteLater();
    return answer;
}

void ApiClient::SendAndHangUp(const std::string& method, const std::string& path,
                              const std::string& body,
                              const std::vector<std::pair<std::string, std::string>>& headers) {
    QNetworkReply* reply = Start(method, path, body, headers);
    QTest::qWait(200);  // long enough for the request to arrive
    reply->abort();
    reply->deleteLater();
}

EventClient::EventClient(std::uint16_t port, const std::string& query,
                         const std::vector<std::pair<std::string, std::string>>& headers) {
    // Connected before the socket opens, so the first message is recorded too.
    QObject::connect(&socket_, &QWebSocket::textMessageReceived, [this](const QString& text) {
        messages_.push_back(QJsonDocument::fromJson(text.toUtf8()).object());
    });
    QObject::connect(&socket_, &QWebSocket::disconnected, [this] { closed_ = true; });
    socket_.open(Request(port, "ws", "/api/events" + query, headers));
}

// A disconnect ends the wait early and counts as a failure.
bool EventClient::WaitConnected() {
    return QTest::qWaitFor(
               [&] { return socket_.state() == QAbstractSocket::ConnectedState || closed_; },
               10000) &&
           !closed_;
}

// Each call starts from the oldest message, so one that came earlier still matches. seen persists
// between polls, so match gets each message at most once per call.
bool EventClient::WaitFor(const std::function<bool(const QJsonObject&)>& match, int timeoutMs) {
    std::size_t seen = 0;
    return QTest::qWaitFor(
        [&] {
            for (; seen < messages_.size(); ++seen) {
                if (match(messages_[seen])) {
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
}
