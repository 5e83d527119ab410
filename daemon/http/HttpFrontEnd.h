#pragma once

#include <QAbstractHttpServer>
#include <QObject>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "daemon/DaemonConfig.h"
#include "daemon/http/ApiGate.h"
#include "daemon/http/SiteApi.h"
#include "daemon/hub/SiteHub.h"
#include "daemon/users/Users.h"

class QWebSocket;

// The HTTP side of the service on Qt HTTP Server: the listeners of [http] (TLS with a
// certificate and key), every request handed to SiteApi and its answer written when it comes
// (a client gone by then is passed over), and the live events: each admitted WebSocket of
// /api/events gets its greeting and then every event the hub publishes, as one JSON text
// message each. Every other GET is a file of the browser panel, when it is one.
class HttpFrontEnd : public QAbstractHttpServer {
    Q_OBJECT
public:
    HttpFrontEnd(SiteHub& hub, HttpConfig config, UserStore users, QObject* parent = nullptr);
    ~HttpFrontEnd() override;

    // Listens on every address of the configuration (loopback only while the site has no user
    // or token; that is logged); an error text when one cannot be used.
    std::string Start();
    // The users and tokens read again (SIGHUP).
    void SetUsers(UserStore users);
    // Whether it listens on loopback only, for want of any user or token.
    bool LoopbackOnly() const { return gate_.Open(); }

    // The ports listened on, in the configuration's order (for tests that ask for port 0).
    std::vector<std::uint16_t> Ports();
    std::size_t EventClients() const { return clients_.size(); }
    const SiteApi& Api() const { return api_; }

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    std::string SetUpTls();
    void AcceptWebSockets();
    void Publish(const HubEvent& event);
    void Drop(QWebSocket* socket);

    SiteHub& hub_;
    HttpConfig config_;
    ApiGate gate_;
    SiteApi api_;
    // A refused upgrade's answer, kept until Qt asks for it in missingHandler.
    std::map<QTcpSocket*, ApiAnswer> refusals_;
    std::vector<std::unique_ptr<QWebSocket>> clients_;
};
