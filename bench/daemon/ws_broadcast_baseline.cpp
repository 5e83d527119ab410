// The minimal program that does the event feed's job, for site_bench's ratio: one
// QWebSocketServer on 127.0.0.1 that sends every text message it receives to every other client
// at once. It prints "listening PORT" once it listens.
//   ws_broadcast_baseline
#include <QCoreApplication>
#include <QHostAddress>
#include <QList>
#include <QWebSocket>
#include <QWebSocketServer>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QWebSocketServer server(QStringLiteral("baseline"), QWebSocketServer::NonSecureMode);
    if (!server.listen(QHostAddress::LocalHost, 0)) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1\n");
        return 1;
    }
    QList<QWebSocket*> clients;
    QObject::connect(&server, &QWebSocketServer::newConnection, [&] {
        while (QWebSocket* client = server.nextPendingConnection()) {
            client->setParent(&server);
            clients.append(client);
            QObject::connect(client, &QWebSocket::textMessageReceived,
                             [&clients, client](const QString& text) {
                                 for (QWebSocket* other : clients) {
                                     if (other != client) {
                                         other->sendTextMessage(text);
                                     }
                                 }
                             });
            QObject::connect(client, &QWebSocket::disconnected, [&clients, client] {
                clients.removeOne(client);
                client->deleteLater();
            });
        }
    });
    std::printf("listening %d\n", server.serverPort());
    std::fflush(stdout);
    return QCoreApplication::exec();
}
