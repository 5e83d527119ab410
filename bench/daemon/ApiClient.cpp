/*
 * Sends HTTP requests with a JSON content type and times them. Get and Post start a request and
 * hand its reply to Await, which runs a local event loop until the reply finishes or the patience
 * runs out. StartPost and a later Await split a POST in two, so that other work can go between
 * them.
 */
#include "bench/daemon/ApiClient.h"

#include <QEventLoop>
#include <QNetworkReply>
#include <QTimer>

ApiClient::ApiClient(const QString& base, const QByteArray& token) : base_(base), token_(token) {}

QNetworkRequest ApiClient::Request(const QString& path) const {
    QNetworkRequest request(QUrl(base_ + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    if (!token_.isEmpty()) {
        request.setRawHeader("Authorization", "Bearer " + token_);
    }
    return request;
}

ApiClient::Answer ApiClient::Get(const QString& path, std::chrono::milliseconds patience) {
    return Await(manager_.get(Request(path)), patience);
}

ApiClient::Answer ApiClient::Post(const QString& path, const QByteArray& json,
                                  std::chrono::milliseconds patience) {
    return Await(StartPost(path, json), patience);
}

QNetworkReply* ApiClient::StartPost(const QString& path, const QByteArray& json) {
    return manager_.post(Request(path), json);
}

ApiClient::Answer ApiClient::Await(QNetworkReply* reply, std::chrono::milliseconds patience) {
    using Clock = std::chrono::steady_clock;
    const auto sent = Clock::now();
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(patience, &loop, &QEventLoop::quit);
    // A reply that finished before this call does not emit the signal again, so running the loop
    // would use up the whole patience.
    if (!reply->isFinished()) {
        loop.exec();
    }
    Answer answer;
    answer.ms = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
    if (reply->isFinished()) {
        // A failed connection also finishes but has no status attribute, so its status is 0, as
        // after a time-out.
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer.body = reply->readAll();
    } else {
        reply->abort();
    }
    reply->deleteLater();
    return answer;
}
