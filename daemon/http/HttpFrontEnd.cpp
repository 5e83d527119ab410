/*
 * Connects Qt's HTTP server to the API, the browser panel and the WebSocket clients that follow
 * the hub's events. Start() sets up TLS and opens the listeners; after that Qt calls
 * handleRequest() for each request, which serves a panel file, passes the request to the API, or
 * notes a refusal under its socket and returns false, so that missingHandler() writes it. An
 * admitted upgrade comes back through AcceptWebSockets(), which greets the client and adds it to
 * the list that Publish() sends to. Drop() takes a client off that list once its socket has
 * disconnected.
 */
#include "daemon/http/HttpFrontEnd.h"

#include <QDateTime>
#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>

#include "daemon/Log.h"
#include "daemon/http/ListenPlan.h"
#include "daemon/web/PanelFiles.h"

namespace {

// A client that lets this much of the events pile up unread is dropped.
constexpr qint64 kMaxUnsentEventBytes = 4 * 1024 * 1024;

std::int64_t NowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

// HEAD, OPTIONS, PATCH and the rest have no counterpart in the API and give none, which
// handleRequest() turns into a 405 unless the panel has already answered a HEAD.
std::optional<ApiMethod> Method(QHttpServerRequest::Method method) {
    switch (method) {
        case QHttpServerRequest::Method::Get:
            return ApiMethod::Get;
        case QHttpServerRequest::Method::Post:
            return ApiMethod::Post;
        case QHttpServerRequest::Method::Put:
            return ApiMethod::Put;
        case QHttpServerRequest::Method::Delete:
            return ApiMethod::Delete;
        default:
            return std::nullopt;
    }
}

std::string Header(const QHttpServerRequest& request, const char* name) {
    return request.value(name).toStdString();
}

ApiRequest FromHttp(const QHttpServerRequest& request, QTcpSocket* socket) {
    ApiRequest out;
    // An unsupported method is noted as Get here, but handleRequest() asks Method() again and
    // refuses it before the API is called.
    out.method = Method(request.method()).value_or(ApiMethod::Get);
    // Kept percent-encoded, because MatchRoute() splits the path before it decodes: an encoded
    // slash must not look like a separator.
    out.path = request.url().path(QUrl::FullyEncoded).toStdString();
    out.query = request.url().query(QUrl::FullyEncoded).toStdString();
    out.body = request.body().toStdString();
    out.credentials = {Header(request, "authorization"), Header(request, "cookie"),
                       Header(request, "x-csrf-token"), Header(request, "origin"),
                       Header(request, "host")};
    out.address = request.remoteAddress().toString().toStdString();
    // The socket's own type tells whether the connection is encrypted; nothing the client writes
    // in a header can change that.
    out.secure = qobject_cast<QSslSocket*>(socket) != nullptr;
    out.upgrade = request.value("upgrade").compare("websocket", Qt::CaseInsensitive) == 0;
    return out;
}

// Builds from the finished handshake the same credentials, path and query as FromHttp(), so that
// AdmitEvents() can judge the connection again. The method keeps its default, and there is no
// body.
ApiRequest FromWebSocket(const QWebSocket& socket) {
    const auto& request = socket.request();
    const auto header = [&](const char* name) { return request.rawHeader(name).toStdString(); };
    ApiRequest out;
    out.path = socket.requestUrl().path(QUrl::FullyEncoded).toStdString();
    out.query = socket.requestUrl().query(QUrl::FullyEncoded).toStdString();
    out.credentials = {header("authorization"), header("cookie"), header("x-csrf-token"),
                       header("origin"), header("host")};
    out.address = socket.peerAddress().toString().toStdString();
    out.upgrade = true;
    return out;
}

// The panel's files, read once: a reload of the configuration keeps those the service started
// with.
const PanelFiles& Panel() {
    // Built on the first call and kept until the program ends; Start() asks for the file count, so
    // the reading normally happens there and not during a request.
    static const PanelFiles files = PanelFiles::Default();
    return files;
}

// A panel file: its own headers, and no Content-Type or body for a 304; HEAD gets the headers
// of GET.
void WritePanel(QHttpServerResponder& responder, const PanelFiles::Answer& answer, bool head) {
    responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(answer.status));
    for (const auto& [name, value] : answer.headers) {
        responder.writeHeader(name, value);
    }
    // Also for HEAD the length is that of the whole body, although none is sent.
    responder.writeHeader("Content-Length", QByteArray::number(answer.body.size()));
    responder.writeBody(head ? QByteArray() : answer.body);
}

void Write(QHttpServerResponder& responder, const ApiAnswer& answer) {
    responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(answer.status));
    responder.writeHeader("Content-Type", answer.contentType);
    responder.writeHeader("Content-Length", QByteArray::number(answer.body.size()));
    // Answers can carry device state or a session's CSRF token, so no cache may keep them.
    responder.writeHeader("Cache-Control", "no-store");
    for (const auto& [name, value] : answer.headers) {
        responder.writeHeader(name, value);
    }
    responder.writeBody(answer.body);
}

// What the log says of a request: method, path and peer; never a header or the body, which
// carry passwords, tokens and cookies.
std::string Describe(const QHttpServerRequest& request) {
    // The path is text the client chose, so it goes through OutsideText before it reaches the log.
    // The query is left out.
    return OutsideText(request.url().path(QUrl::FullyEncoded).toStdString()) + " from " +
           request.remoteAddress().toString().toStdString();
}

}  // namespace

// The idle time is widened to 64 bits before it is multiplied: 30 minutes become 1,800,000 ms, but
// 40,000 minutes would be 2,400,000,000 ms, more than a 32-bit int holds. The gate takes over the
// users, and the API works with that same gate, so SetUsers() needs to tell only the gate.
HttpFrontEnd::HttpFrontEnd(SiteHub& hub, HttpConfig config, UserStore users, QObject* parent)
    : QAbstractHttpServer(parent),
      hub_(hub),
      config_(std::move(config)),
      gate_(std::move(users), std::int64_t{config_.sessionIdleMinutes} * 60 * 1000),
      api_(hub, gate_, NowMs) {
    connect(this, &QAbstractHttpServer::newWebSocketConnection, this,
            &HttpFrontEnd::AcceptWebSockets);
    connect(&hub_.Events(), &HubEvents::Published, this, &HttpFrontEnd::Publish);
}

HttpFrontEnd::~HttpFrontEnd() = default;

// Answers an empty string on success, else a sentence that Start() passes on. Nothing is handed to
// Qt until both files have been read and parsed.
std::string HttpFrontEnd::SetUpTls() {
    QFile certFile(QString::fromStdString(config_.certFile));
    QFile keyFile(QString::fromStdString(config_.keyFile));
    if (!certFile.open(QIODevice::ReadOnly)) {
        return "cannot read " + config_.certFile;
    }
    if (!keyFile.open(QIODevice::ReadOnly)) {
        return "cannot read " + config_.keyFile;
    }
    const QSslCertificate certificate(certFile.readAll(), QSsl::Pem);
    const QByteArray pem = keyFile.readAll();
    // QSslKey has to be told the algorithm and is null when the PEM holds another kind, so RSA is
    // tried first and elliptic curve second.
    QSslKey key(pem, QSsl::Rsa, QSsl::Pem);
    if (key.isNull()) {
        key = QSslKey(pem, QSsl::Ec, QSsl::Pem);
    }
    if (certificate.isNull() || key.isNull()) {
        return config_.certFile + " and " + config_.keyFile + " are no PEM certificate and key";
    }
    sslSetup(certificate, key);
    return {};
}

// Answers an empty string once all listeners are open, else the reason. TLS comes before the first
// listen() call, so that no port is opened in plain text when a certificate is configured.
std::string HttpFrontEnd::Start() {
    if (!config_.certFile.empty()) {
        const auto error = SetUpTls();
        if (!error.empty()) {
            return "http: " + error;
        }
    }
    // Asked once, so that the choice of addresses and the log line below agree on whether the site
    // has users.
    const bool open = gate_.Open();
    const auto plan = PlanListeners(config_.listen, open);
    for (const auto& warning : plan.warnings) {
        LogLine(LogLevel::Warning, "http: " + warning);
    }
    // The warnings are logged before this, so they are seen even when the plan fails.
    if (!plan.error.empty()) {
        return "http: " + plan.error;
    }
    for (const auto& address : plan.addresses) {
        // Qt's listen() answers the port it bound, and 0 when it could not. One address that fails
        // ends the start.
        if (listen(QHostAddress(QString::fromStdString(address.address)),
                   static_cast<quint16>(address.port)) == 0) {
            return "http: cannot listen on " + address.address + ":" + std::to_string(address.port);
        }
    }
    std::string where;
    for (const auto port : Ports()) {
        where += (where.empty() ? "" : ", ") + std::to_string(port);
    }
    LogLine(LogLevel::Info,
            "http: listening on port " + where + (config_.certFile.empty() ? "" : " with TLS") +
                (open ? "; no user or token yet: loopback only, every request acts as admin" : ""));
    if (Panel().Count() == 0) {
        LogLine(LogLevel::Warning, "http: the browser panel's files are missing");
    } else {
        LogLine(LogLevel::Info, "http: the browser panel from " + Panel().Folder().toStdString());
    }
    return {};
}

void HttpFrontEnd::SetUsers(UserStore users) {
    gate_.SetUsers(std::move(users));
}

std::vector<std::uint16_t> HttpFrontEnd::Ports() {
    std::vector<std::uint16_t> out;
    // One entry for each listening socket, so a port opened on two addresses stands here twice.
    for (const auto port : serverPorts()) {
        out.push_back(port);
    }
    return out;
}

// True tells Qt that the request is taken care of. The order matters: panel files first, as they
// also answer HEAD, then the method check, then upgrades, and last the API.
bool HttpFrontEnd::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    const auto apiRequest = FromHttp(request, socket);
    const bool head = request.method() == QHttpServerRequest::Method::Head;
    if ((head || request.method() == QHttpServerRequest::Method::Get) && !apiRequest.upgrade) {
        const auto match = MatchRoute(ApiMethod::Get, apiRequest.path);
        // The panel is asked only for paths that no route has under any method. GET "/api/login"
        // is a known path of a POST route, so it goes to the API and not to the panel.
        const auto file = match.route || match.pathKnown
                              ? std::nullopt
                              : Panel().Serve(apiRequest.path, Header(request, "if-none-match"));
        if (file) {
            auto responder = makeResponder(request, socket);
            WritePanel(responder, *file, head);
            return true;
        }
    }
    if (!Method(request.method())) {
        // Kept under the socket because the answer is written later, in missingHandler(), which
        // gets the same socket.
        refusals_[socket] = ApiAnswer::Error(405, "this route takes another method");
        return false;
    }
    if (apiRequest.upgrade) {
        // Qt takes the socket for a WebSocket when this answers true; a refusal is written by
        // missingHandler, which Qt calls instead.
        const auto admitted = api_.AdmitEvents(apiRequest);
        if (admitted.refusal) {
            LogLine(LogLevel::Warning, "http: WebSocket " + Describe(request) +
                                           " refused: " + std::to_string(admitted.refusal->status));
            refusals_[socket] = *admitted.refusal;
            return false;
        }
        return true;
    }
    // The answer can come after this function has returned, for instance once a device has
    // confirmed, and the client may be gone by then. The QPointer turns null when Qt deletes the
    // socket.
    const QPointer<QTcpSocket> alive(socket);
    // A responder can be moved but not copied, while the callback may have to be copyable; the
    // shared pointer allows that and keeps the responder until the answer.
    auto responder = std::make_shared<QHttpServerResponder>(makeResponder(request, socket));
    const bool changes = apiRequest.method != ApiMethod::Get;
    // Put together now, since the request is only lent for the length of this call and the
    // callback may run later.
    const std::string what = std::string(MethodName(apiRequest.method)) + " " + Describe(request);
    api_.Handle(apiRequest, [alive, responder, what, changes](const ApiAnswer& answer) {
        // Changes for the record, and refusals for whoever watches the door.
        if (changes || answer.status == 401 || answer.status == 403 || answer.status >= 500) {
            LogLine(answer.status < 400 ? LogLevel::Info : LogLevel::Warning,
                    "http: " + what + ": " + std::to_string(answer.status));
        }
        // The log line above is written even when the client has left, because the change may have
        // been made all the same.
        if (alive) {
            Write(*responder, answer);
        }
    });
    return true;
}

void HttpFrontEnd::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) {
    const auto refusal = refusals_.find(socket);
    auto responder = makeResponder(request, socket);
    // handleRequest() stores a refusal before each false it returns, so the 404 is for a call that
    // comes without one.
    if (refusal == refusals_.end()) {
        Write(responder, ApiAnswer::Error(404, "no such route"));
        return;
    }
    Write(responder, refusal->second);
    // Must go once written: a connection can carry further requests, and a new socket could get
    // the same address, and either would then meet an old refusal.
    refusals_.erase(refusal);
}

void HttpFrontEnd::AcceptWebSockets() {
    while (hasPendingWebSocketConnections()) {
        auto socket = nextPendingWebSocketConnection();
        if (!socket) {
            continue;
        }
        // Admitted a second time, as handleRequest() could only answer yes or no: this is where
        // the point to catch up from is taken. The HTTP answer has already gone out, so a refusal
        // now is a WebSocket close with the API's error as its reason.
        const auto admitted = api_.AdmitEvents(FromWebSocket(*socket));
        if (admitted.refusal) {
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated,
                          QString::fromUtf8(admitted.refusal->body));
            continue;
        }
        // Sent before the socket joins clients_, so the snapshot or the missed events come ahead
        // of anything Publish() sends.
        for (const auto& message : api_.Greeting(admitted.since)) {
            socket->sendTextMessage(
                QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
        }
        QWebSocket* raw = socket.get();
        // Queued: a socket can end inside a send, while Publish walks the clients.
        connect(
            raw, &QWebSocket::disconnected, this, [this, raw] { Drop(raw); }, Qt::QueuedConnection);
        clients_.push_back(std::move(socket));
        api_.SetEventClients(clients_.size());
    }
}

void HttpFrontEnd::Publish(const HubEvent& event) {
    // Turned into text once, and the same text goes to each client.
    const QString text =
        QString::fromUtf8(QJsonDocument(event.ToJson()).toJson(QJsonDocument::Compact));
    std::vector<QWebSocket*> slow;
    for (const auto& client : clients_) {
        // Measured before sending: a client with more than 4,194,304 bytes still waiting does not
        // get this event and is aborted below. One at exactly that size still gets it.
        if (client->bytesToWrite() > kMaxUnsentEventBytes) {
            slow.push_back(client.get());
            continue;
        }
        client->sendTextMessage(text);
    }
    for (auto* client : slow) {
        LogLine(LogLevel::Warning, "http: an events client reads too slowly; dropped");
        // Aborting can report the disconnect at once, but Drop() is queued, so the pointers in
        // this list stay valid until the loop is done.
        client->abort();
    }
}

// The pointer is only compared with the list until it is found there; a socket no longer listed
// changes nothing.
void HttpFrontEnd::Drop(QWebSocket* socket) {
    for (auto it = clients_.begin(); it != clients_.end(); ++it) {
        if (it->get() == socket) {
            // Given up by its owner before the entry is erased, so that Qt deletes the socket from
            // the event loop and not while one of its own signals may still be running.
            it->release()->deleteLater();
            clients_.erase(it);
            break;
        }
    }
    api_.SetEventClients(clients_.size());
}
