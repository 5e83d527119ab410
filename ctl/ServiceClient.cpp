#include "ctl/ServiceClient.h"

#include <QBuffer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <algorithm>

#include "common/text/ControlCharacters.h"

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

// Network errors that leave the request unsent.
constexpr QNetworkReply::NetworkError kNotReached[] = {
    QNetworkReply::HostNotFoundError,         QNetworkReply::SslHandshakeFailedError,
    QNetworkReply::NetworkSessionFailedError, QNetworkReply::TemporaryNetworkFailureError,
    QNetworkReply::UnknownNetworkError,       QNetworkReply::ProtocolUnknownError,
};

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
    if (url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment()) {
        return "--via takes the service's URL with a host and no user, query or fragment: the "
               "token comes from $LUMARIX_TOKEN or --token-file";
    }
    return {};
}

ServiceClient::ServiceClient(QUrl base, std::string token, int timeoutMs,
                             QList<QSslCertificate> extraCas)
    : base_(std::move(base)),
      tls_(QSslConfiguration::defaultConfiguration()),
      timeoutMs_(timeoutMs) {
    tls_.addCaCertificates(extraCas);
    if (!token.empty()) {
        authorization_ = "Bearer " + QByteArray::fromStdString(token);
    }
    // The site's service is reached directly, never through a proxy that would see the token.
    manager_.setProxy(QNetworkProxy::NoProxy);
}

AccessResult ServiceClient::Call(const QByteArray& method, const QString& path,
                                 const std::optional<QJsonObject>& body, QJsonObject& answer) {
    QUrl url = base_;
    QString prefix = url.path();
    while (prefix.endsWith(QLatin1Char('/'))) {
        prefix.chop(1);
    }
    url.setPath(prefix + path);
    QNetworkRequest request(url);
    if (url.scheme() == QStringLiteral("https")) {
        request.setSslConfiguration(tls_);
    }
    // A redirect would carry the token elsewhere.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setRawHeader("Accept", "application/json");
    if (!authorization_.isEmpty()) {
        request.setRawHeader("Authorization", authorization_);
    }
    QByteArray payload;
    if (body) {
        payload = QJsonDocument(*body).toJson(QJsonDocument::Compact);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    }
    QBuffer data(&payload);
    data.open(QIODevice::ReadOnly);
    abortedWhy_.clear();
    QNetworkReply* reply = manager_.sendCustomRequest(request, method, body ? &data : nullptr);
    running_ = reply;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [this] {
        Abort("lumarixd did not answer within " + std::to_string(timeoutMs_) + " ms");
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    deadline.start(timeoutMs_);
    if (!reply->isFinished()) {
        loop.exec();
    }
    running_ = nullptr;
    AccessResult result =
        abortedWhy_.empty() ? Answer(*reply, answer) : AccessResult{false, abortedWhy_};
    reply->deleteLater();
    return result;
}

void ServiceClient::Abort(const std::string& why) {
    if (running_ && abortedWhy_.empty()) {
        abortedWhy_ = why;
        running_->abort();
    }
}

AccessResult ServiceClient::Answer(QNetworkReply& reply, QJsonObject& answer) const {
    const QString where = base_.toDisplayString();
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        if (reply.error() == QNetworkReply::ConnectionRefusedError) {
            return {false,
                    where.toStdString() +
                        ": connection refused: no lumarixd listens there (see its [http] listen)",
                    kExitLink};
        }
        // Before the request went out the service could not be reached; a connection that
        // ended after it may have carried the command out, as a device that vanished may have.
        const bool reached = std::find(std::begin(kNotReached), std::end(kNotReached),
                                       reply.error()) == std::end(kNotReached);
        return {false, where.toStdString() + ": " + reply.errorString().toStdString(),
                reached ? kExitFailed : kExitLink};
    }
    const int code = status.toInt();
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(reply.readAll(), &parseError);
    answer = document.object();
    if (code >= 200 && code < 300) {
        if (!document.isObject()) {
            return {false, "lumarixd's answer is no JSON object", kExitFailed};
        }
        if (answer[QStringLiteral("ok")] == QJsonValue(false)) {
            return {false, Reason(answer, "lumarixd reports a failure"), kExitFailed};
        }
        return {true, EscapeControls(answer[QStringLiteral("text")].toString().toStdString()),
                kExitOk};
    }
    std::string text = "lumarixd: ";
    int exit = kExitFailed;
    const char* otherwise = "the service refused the request";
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
