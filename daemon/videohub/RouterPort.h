#pragma once

#include <QObject>
#include <QTcpServer>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "daemon/hub/SiteHub.h"
#include "daemon/users/Users.h"
#include "daemon/videohub/HubRouterSite.h"
#include "daemon/videohub/RouterSession.h"

class QTcpSocket;

// One switcher of the site on a TCP port of its own, speaking the open router protocol: a
// RouterSession per connection over the hub's device, every event of the device handed to each
// of them. A client that passes the reader's bounds, or leaves more than kMaxQueuedBytes
// unread, is closed; no client can hold up another or the service.
class RouterPort : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kMaxQueuedBytes = 1024 * 1024;

    struct Settings {
        std::string device;  // the hub's device id
        std::string address;
        int port = 0;
        Role role = Role::Operator;  // of every client: the protocol carries no credentials
    };
    RouterPort(SiteHub& hub, Settings settings, QObject* parent = nullptr);
    ~RouterPort() override;  // every client closed

    // Listens; an error text when it cannot. Locks that connections of an earlier run left on
    // the device are dropped first: their owners are gone.
    std::string Start();
    const Settings& Configured() const { return settings_; }
    quint16 ListeningPort() const;
    std::size_t Clients() const { return clients_.size(); }

signals:
    void ClientsChanged(std::size_t clients);

private:
    struct Client;
    void Accept();
    void Read(Client& client);
    // Ends the client's session at once and drops its socket from the event loop's next turn
    // (it may be inside one of its own calls).
    void Close(Client& client, const char* why);
    void HubEventArrived(const HubEvent& event);

    SiteHub& hub_;
    Settings settings_;
    HubRouterSite site_;
    QTcpServer server_;
    std::vector<std::unique_ptr<Client>> clients_;
};

// The owner name of a router client's locks, from its address: "videohub 192.0.2.7:51512".
std::string RouterClientName(const std::string& address);
