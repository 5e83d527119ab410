#include "daemon/videohub/RouterPort.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <algorithm>

#include "daemon/Log.h"

namespace {

constexpr const char* kVia = "videohub";
constexpr qint64 kReadChunk = 64 * 1024;

std::string PeerText(const QTcpSocket& socket) {
    QHostAddress address = socket.peerAddress();
    bool mapped = false;
    if (const quint32 v4 = address.toIPv4Address(&mapped); mapped) {
        address = QHostAddress(v4);
    }
    const std::string host = address.toString().toStdString();
    const std::string port = std::to_string(socket.peerPort());
    return address.protocol() == QAbstractSocket::IPv6Protocol ? "[" + host + "]:" + port
                                                               : host + ":" + port;
}

}  // namespace

std::string RouterClientName(const std::string& address) {
    return std::string(kVia) + " " + address;
}

struct RouterPort::Client {
    std::unique_ptr<QTcpSocket> socket;
    std::unique_ptr<RouterSession> session;
    std::string address;
    bool closing = false;
};

RouterPort::RouterPort(SiteHub& hub, Settings settings, QObject* parent)
    : QObject(parent), hub_(hub), settings_(std::move(settings)), site_(hub, settings_.device) {
    connect(&server_, &QTcpServer::newConnection, this, &RouterPort::Accept);
    connect(&hub_.Events(), &HubEvents::Published, this, &RouterPort::HubEventArrived);
}

RouterPort::~RouterPort() {
    // The locks the sessions drop are events of the hub: none comes back here.
    disconnect(&hub_.Events(), nullptr, this, nullptr);
    server_.close();
    for (const auto& client : clients_) {
        if (!client->closing) {
            client->session->End();
        }
        client->socket->disconnect(this);
        client->socket->abort();
    }
}

quint16 RouterPort::ListeningPort() const {
    return server_.serverPort();
}

std::string RouterPort::Start() {
    const Actor cleaner{kVia, kVia, {}, true};
    const RouterSnapshot now = site_.Snapshot();
    for (int k = 0; k < kSitePorts; ++k) {
        if (now.lockOwners[static_cast<std::size_t>(k)].rfind(std::string(kVia) + " ", 0) == 0) {
            site_.Unlock(cleaner, k + 1);
        }
    }
    const QHostAddress address(QString::fromStdString(settings_.address));
    if (!server_.listen(address, static_cast<quint16>(settings_.port))) {
        return "videohub: " + settings_.device + ": cannot listen on " + settings_.address + ":" +
               std::to_string(settings_.port) + ": " + server_.errorString().toStdString();
    }
    LogLine(LogLevel::Info, "videohub: " + settings_.device + " listening on " + settings_.address +
                                ":" + std::to_string(ListeningPort()) + " (role " +
                                std::string(RoleName(settings_.role)) + ")");
    return {};
}

void RouterPort::Accept() {
    while (QTcpSocket* accepted = server_.nextPendingConnection()) {
        auto client = std::make_unique<Client>();
        client->socket.reset(accepted);
        accepted->setParent(nullptr);
        accepted->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // What the event loop reads ahead for a client that floods it.
        accepted->setReadBufferSize(kReadChunk);
        client->address = PeerText(*accepted);
        Client* raw = client.get();
        const Actor actor{RouterClientName(client->address), kVia, client->address, false};
        client->session = std::make_unique<RouterSession>(
            site_, actor, settings_.role, [this, raw](std::string_view text) {
                if (raw->closing) {
                    return;
                }
                raw->socket->write(text.data(), static_cast<qint64>(text.size()));
                if (raw->socket->bytesToWrite() > kMaxQueuedBytes) {
                    Close(*raw, "it left too much unread");
                }
            });
        connect(accepted, &QTcpSocket::readyRead, this, [this, raw] { Read(*raw); });
        connect(accepted, &QTcpSocket::disconnected, this, [this, raw] { Close(*raw, nullptr); });
        clients_.push_back(std::move(client));
        raw->session->Start();
        emit ClientsChanged(clients_.size());
    }
}

void RouterPort::Read(Client& client) {
    while (!client.closing && client.socket->bytesAvailable() > 0) {
        const QByteArray chunk = client.socket->read(kReadChunk);
        if (!client.session->Feed(
                std::string_view(chunk.constData(), static_cast<std::size_t>(chunk.size())))) {
            Close(client, "it sent a line or block beyond the bounds");
        }
    }
}

void RouterPort::Close(Client& client, const char* why) {
    if (client.closing) {
        return;
    }
    client.closing = true;
    if (why != nullptr) {
        LogLine(LogLevel::Warning,
                "videohub: " + settings_.device + ": " + client.address + " closed: " + why);
    }
    client.session->End();
    Client* raw = &client;
    QMetaObject::invokeMethod(
        this,
        [this, raw] {
            const auto it = std::find_if(clients_.begin(), clients_.end(),
                                         [raw](const auto& each) { return each.get() == raw; });
            if (it == clients_.end()) {
                return;
            }
            std::unique_ptr<Client> gone = std::move(*it);
            clients_.erase(it);
            gone->socket->disconnect(this);
            gone->socket->abort();
            emit ClientsChanged(clients_.size());
        },
        Qt::QueuedConnection);
}

void RouterPort::HubEventArrived(const HubEvent& event) {
    if (event.device != settings_.device || clients_.empty()) {
        return;
    }
    const RouterSnapshot now = site_.Snapshot();
    // By index: a session's sink may close its client, which never leaves the list at once.
    for (std::size_t n = 0; n < clients_.size(); ++n) {
        if (!clients_[n]->closing) {
            clients_[n]->session->Refresh(now);
        }
    }
}
