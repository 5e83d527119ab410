#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QString>
#include <chrono>

class QNetworkReply;

// Requests to the service's HTTP API from one QNetworkAccessManager, which keeps its connection
// alive between requests, so that a timed request costs no connection set-up.
class ApiClient {
public:
    struct Answer {
        int status = 0;  // 0: no answer in time
        QByteArray body;
        double ms = 0;  // from the request to its whole answer
    };

    // `base` like "http://127.0.0.1:8080"; `token` empty: no Authorization header.
    ApiClient(const QString& base, const QByteArray& token);

    Answer Get(const QString& path, std::chrono::milliseconds patience = std::chrono::seconds(10));
    Answer Post(const QString& path, const QByteArray& json,
                std::chrono::milliseconds patience = std::chrono::seconds(10));
    // Sends a POST and returns at once, for Await later.
    QNetworkReply* StartPost(const QString& path, const QByteArray& json);
    // Runs the event loop until `reply` is finished or `patience` is over, then deletes it; `ms`
    // counts from this call.
    Answer Await(QNetworkReply* reply, std::chrono::milliseconds patience);

private:
    QNetworkRequest Request(const QString& path) const;

    QNetworkAccessManager manager_;
    QString base_;
    QByteArray token_;
};
