#pragma once

#include <QObject>
#include <memory>
#include <string>
#include <vector>

struct AvahiClient;
struct AvahiEntryGroup;

// Announces the router ports over DNS-SD as _videohub._tcp through the avahi daemon, when one
// runs; without one it says so in one log line and the ports serve all the same. A name that
// another host uses gets Avahi's alternative ("Hall #2").
class DnsSdAnnouncer : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kServiceType = "_videohub._tcp";

    struct Service {
        std::string name;  // what browsers show: the device's display name
        int port = 0;
    };
    explicit DnsSdAnnouncer(std::vector<Service> services, QObject* parent = nullptr);
    ~DnsSdAnnouncer() override;  // withdraws the announcements

    // True once the daemon took the client; false (after the one log line) without a daemon.
    bool Start();

private:
    struct Entry;
    friend struct AvahiCallbacks;  // Avahi's C callbacks, with its own types
    void Register(AvahiClient* client);
    void Add(Entry& entry);
    void Drop();

    std::vector<Service> services_;
    std::vector<std::unique_ptr<Entry>> entries_;
    AvahiClient* client_ = nullptr;
};
