#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <optional>
#include <string>

#include "ctl/DeviceAccess.h"

class HttpConnection;

// lumarixd's HTTP API as lumarixctl calls it: one request at a time, each over a connection of
// its own (HttpConnection), waited for, and its answer mapped to lumarixctl's exit statuses.
// Runs on a QCoreApplication's thread.
class ServiceClient {
public:
    // An http or https URL with a host and nothing after its path; empty when `url` is one,
    // else why not.
    static std::string UrlProblem(const QUrl& url);

    // `token` empty: requests go without one (a service with no users on loopback takes them).
    // Over https the system's certificate authorities are trusted, and those of `caFile` too.
    ServiceClient(QUrl base, std::string token, int timeoutMs, std::string caFile);
    ~ServiceClient();
    ServiceClient(const ServiceClient&) = delete;
    ServiceClient& operator=(const ServiceClient&) = delete;

    // Sends `method` to `path` (below the base URL's path) with `body` as JSON, or none, and
    // waits for the answer: ok with the answer's JSON object in `answer`, else what went wrong.
    AccessResult Call(const QByteArray& method, const QString& path,
                      const std::optional<QJsonObject>& body, QJsonObject& answer);
    // Ends the running call as failed with `why` (Ctrl-C).
    void Abort(const std::string& why);
    const QUrl& Base() const { return base_; }

private:
    QByteArray Request(const QByteArray& method, const QString& path,
                       const std::optional<QJsonObject>& body) const;
    AccessResult Answer(int status, const QByteArray& body, QJsonObject& answer) const;

    QUrl base_;
    QByteArray authorization_;
    std::string caFile_;
    int timeoutMs_;
    HttpConnection* running_ = nullptr;  // the call's own, while it waits
    std::string abortedWhy_;
};
