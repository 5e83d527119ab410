#include "daemon/videohub/RouterFrontEnd.h"

#include <QHostAddress>
#include <algorithm>

#include "daemon/Log.h"

namespace {

std::optional<RouterPort::Settings> PortOf(const DeviceConfig& device) {
    if (!device.videohubListen) {
        return std::nullopt;
    }
    return RouterPort::Settings{device.id, device.videohubListen->address,
                                device.videohubListen->port, device.videohubRole};
}

bool SamePort(const RouterPort::Settings& a, const RouterPort::Settings& b) {
    return a.device == b.device && a.address == b.address && a.port == b.port && a.role == b.role;
}

}  // namespace

RouterFrontEnd::RouterFrontEnd(SiteHub& hub, QObject* parent) : QObject(parent), hub_(hub) {}

RouterFrontEnd::~RouterFrontEnd() {
    announcer_.reset();
    ports_.clear();
}

std::string RouterFrontEnd::Apply(const std::vector<DeviceConfig>& devices) {
    std::vector<RouterPort::Settings> wanted;
    for (const DeviceConfig& device : devices) {
        if (auto settings = PortOf(device)) {
            wanted.push_back(*settings);
        }
    }
    std::erase_if(ports_, [&wanted](const std::unique_ptr<RouterPort>& port) {
        return std::none_of(wanted.begin(), wanted.end(), [&port](const auto& settings) {
            return SamePort(settings, port->Configured());
        });
    });
    std::string error;
    for (const RouterPort::Settings& settings : wanted) {
        if (std::any_of(ports_.begin(), ports_.end(), [&settings](const auto& port) {
                return SamePort(settings, port->Configured());
            })) {
            continue;
        }
        auto port = std::make_unique<RouterPort>(hub_, settings);
        if (std::string failed = port->Start(); !failed.empty()) {
            error = error.empty() ? failed : error;
            continue;
        }
        ports_.push_back(std::move(port));
    }
    Announce();
    return error;
}

void RouterFrontEnd::Announce() {
    std::vector<DnsSdAnnouncer::Service> services;
    for (const auto& port : ports_) {
        if (QHostAddress(QString::fromStdString(port->Configured().address)).isLoopback()) {
            continue;
        }
        services.push_back(
            {hub_.Model().DisplayName(port->Configured().device), port->ListeningPort()});
    }
    announcer_.reset();
    if (!services.empty()) {
        announcer_ = std::make_unique<DnsSdAnnouncer>(std::move(services));
        announcer_->Start();
    }
}
