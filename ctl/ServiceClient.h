#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>
#include <optional>
#include <string>

#include "ctl/DeviceAccess.h"

class QNetworkReply;

// lumarixd's HTTP API as lumarixctl calls it: one request at a time, waited for, and its answer
// mapped to lumarixctl's exit statuses. Runs on a QCoreApplication's thread.
class ServiceClient {
public:
    // An http or https URL with a host and nothing after its path; empty when `url` is one,
    // else why not.
    static std::string UrlProblem(const QUrl& url);

    // `token` empty: requests go without one (a service with no users on loopback takes them).
    // Over https the system's certificate authorities are trusted, and `extraCas` too.
    ServiceClient(QUrl base, std::string token, int timeoutMs, QList<QSslCertificate> extraCas);

    // Sends `method` to `path` (below the base URL's path) with `body` as JSON, or none, and
    // waits for the answer: ok with the answer's JSON object in `answer`, else what went wrong.
    AccessResult Call(const QByteArray& method, const QString& path,
                      const std::optional<QJsonObject>& body, QJsonObject& answer);
    // Ends the running call as failed with `why` (Ctrl-C).
    void Abort(const std::string& why);
    const QUrl& Base() const { return base_; }

private:
    AccessResult Answer(QNetworkReply& reply, QJsonObject& answer) const;

    QNetworkAccessManager manager_;
    QUrl base_;
    QByteArray authorization_;
    QSslConfiguration tls_;
    int timeoutMs_;
    QPointer<QNetworkReply> running_;
    std::string abortedWhy_;
};
