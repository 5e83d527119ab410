#include "daemon/videohub/DnsSdAnnouncer.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>

#include "daemon/Log.h"
#include "daemon/videohub/AvahiQtPoll.h"

struct DnsSdAnnouncer::Entry {
    DnsSdAnnouncer* owner = nullptr;
    std::string name;
    int port = 0;
    AvahiEntryGroup* group = nullptr;
};

struct AvahiCallbacks {
    static void Client(AvahiClient* client, AvahiClientState state, void* self) {
        auto* announcer = static_cast<DnsSdAnnouncer*>(self);
        switch (state) {
            case AVAHI_CLIENT_S_RUNNING:
                announcer->Register(client);
                break;
            case AVAHI_CLIENT_S_COLLISION:
            case AVAHI_CLIENT_S_REGISTERING:
                // The host's name changes: the daemon asks for the services again once it runs.
                for (const auto& entry : announcer->entries_) {
                    if (entry->group != nullptr) {
                        avahi_entry_group_reset(entry->group);
                    }
                }
                break;
            case AVAHI_CLIENT_FAILURE:
                LogLine(LogLevel::Warning, std::string("dns-sd: the avahi daemon failed (") +
                                               avahi_strerror(avahi_client_errno(client)) +
                                               "): the router ports are no longer announced");
                break;
            case AVAHI_CLIENT_CONNECTING:
                break;
        }
    }

    static void Group(AvahiEntryGroup*, AvahiEntryGroupState state, void* data) {
        auto* entry = static_cast<DnsSdAnnouncer::Entry*>(data);
        if (state == AVAHI_ENTRY_GROUP_ESTABLISHED) {
            LogLine(LogLevel::Info, "dns-sd: " + entry->name + " announced as " +
                                        DnsSdAnnouncer::kServiceType + " on port " +
                                        std::to_string(entry->port));
        } else if (state == AVAHI_ENTRY_GROUP_COLLISION) {
            char* other = avahi_alternative_service_name(entry->name.c_str());
            LogLine(LogLevel::Warning,
                    "dns-sd: " + entry->name + " is taken on this network, announced as " + other);
            entry->name = other;
            avahi_free(other);
            entry->owner->Add(*entry);
        }
    }
};

DnsSdAnnouncer::DnsSdAnnouncer(std::vector<Service> services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {}

DnsSdAnnouncer::~DnsSdAnnouncer() {
    Drop();
}

void DnsSdAnnouncer::Drop() {
    if (client_ != nullptr) {
        avahi_client_free(client_);  // frees the groups with it
        client_ = nullptr;
    }
    entries_.clear();
}

bool DnsSdAnnouncer::Start() {
    int error = 0;
    for (const Service& service : services_) {
        entries_.push_back(std::make_unique<Entry>(Entry{this, service.name, service.port}));
    }
    client_ =
        avahi_client_new(QtAvahiPoll(), AvahiClientFlags(0), AvahiCallbacks::Client, this, &error);
    if (client_ == nullptr) {
        LogLine(LogLevel::Info, std::string("dns-sd: no avahi daemon to announce the router "
                                            "ports with (") +
                                    avahi_strerror(error) +
                                    "); clients reach them by address and port");
        entries_.clear();
        return false;
    }
    return true;
}

void DnsSdAnnouncer::Register(AvahiClient* client) {
    for (const auto& entry : entries_) {
        if (entry->group == nullptr) {
            entry->group = avahi_entry_group_new(client, AvahiCallbacks::Group, entry.get());
        }
        if (entry->group != nullptr && avahi_entry_group_is_empty(entry->group)) {
            Add(*entry);
        }
    }
}

void DnsSdAnnouncer::Add(Entry& entry) {
    avahi_entry_group_reset(entry.group);
    const int added = avahi_entry_group_add_service(
        entry.group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0), entry.name.c_str(),
        kServiceType, nullptr, nullptr, static_cast<std::uint16_t>(entry.port), nullptr);
    if (added < 0 || avahi_entry_group_commit(entry.group) < 0) {
        LogLine(LogLevel::Warning,
                "dns-sd: " + entry.name + " not announced: " +
                    avahi_strerror(
                        added < 0 ? added
                                  : avahi_client_errno(avahi_entry_group_get_client(entry.group))));
    }
}
