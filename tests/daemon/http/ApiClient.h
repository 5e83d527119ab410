#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QWebSocket>
#include <functional>
#include <map>
#include <string>
#include <vector>

// The test's clients of the HTTP API on loopback: plain requests through Qt's network access
// (no cookie jar: each request carries exactly the credentials the test gives it), and a
// WebSocket of the live events that keeps every message.

struct HttpAnswer {
    int status = 0;  // 0: no answer
    QByteArray body;
    std::map<std::string, std::string> headers;  // names in lower case
    QJsonObject Json() const { return QJsonDocument::fromJson(body).object(); }
    QJsonArray Array() const;
    std::string Error() const;  // the "error" of the body
};

class ApiClient {
public:
    // `tls`: https, taking the server's self-signed certificate.
    explicit ApiClient(std::uint16_t port, bool tls = false) : port_(port), tls_(tls) {}
    // `headers`: name and value pairs as sent ("Authorization", "Bearer ...").
    HttpAnswer Send(const std::string& method, const std::string& path,
                    const std::string& body = {},
                    const std::vector<std::pair<std::string, std::string>>& headers = {});
    // Sends and abandons the request before any answer (a client gone while it waits).
    void SendAndHangUp(const std::string& method, const std::string& path, const std::string& body,
                       const std::vector<std::pair<std::string, std::string>>& headers);

private:
    QNetworkReply* Start(const std::string& method, const std::string& path,
                         const std::string& body,
                         const std::vector<std::pair<std::string, std::string>>& headers);

    std::uint16_t port_;
    bool tls_;
    QNetworkAccessManager manager_;
};

class EventClient {
public:
    // Opens ws://127.0.0.1:PORT/api/events with `query` and `headers`.
    EventClient(std::uint16_t port, const std::string& query,
                const std::vector<std::pair<std::string, std::string>>& headers);
    bool WaitConnected();
    // Whether a message that `match` takes came (or comes within the wait).
    bool WaitFor(const std::function<bool(const QJsonObject&)>& match, int timeoutMs = 10000);
    const std::vector<QJsonObject>& Messages() const { return messages_; }
    bool Closed() const { return closed_; }

private:
    QWebSocket socket_;
    std::vector<QJsonObject> messages_;
    bool closed_ = false;
};
