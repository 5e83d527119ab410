// Daemon's reload on SIGHUP.
#include <QCoreApplication>
#include <algorithm>

#include "daemon/Daemon.h"
#include "daemon/Log.h"

// Swaps a freshly loaded configuration into the running daemon and disturbs only what changed.
// Reload brackets the work with the notifier's Reloading and Ready; Reapply does it in a fixed
// order: departing bridges, hub, broker connection and its bridges, HTTP side, routers. settings_
// is replaced near the start and the old values live on in `before`, so the later steps can
// compare the two. A false result from Reapply or ReloadHttp means the application has already
// been asked to exit with 1, and then no Ready is sent.
void Daemon::Reload() {
    if (stopped_) {
        return;
    }
    if (!reloader_) {
        LogLine(LogLevel::Warning, "SIGHUP: nothing to reload from; the service carries on");
        return;
    }
    notify_.Reloading();
    if (Reapply()) {
        notify_.Ready();  // with the new configuration or, when it was refused, the running one
        ReportStatus();
    }
}

// A refused configuration also returns true, because the service goes on; it is turned away before
// settings_ is touched, so nothing is half applied.
bool Daemon::Reapply() {
    ReloadResult loaded = reloader_();
    if (!loaded.settings) {
        LogLine(LogLevel::Error,
                "configuration not reloaded, the running one stays: " + loaded.error);
        return true;
    }
    const SiteSettings before = std::move(settings_);
    settings_ = std::move(*loaded.settings);
    if (settings_.config.site.stateFolder != before.config.site.stateFolder) {
        LogLine(LogLevel::Warning, "state_folder changed: the site database stays in " +
                                       stateFolder_ + " until the service is restarted");
    }

    // The bridges go first: a device that leaves says offline before its link closes.
    const bool sameBroker = SameBrokerConnection(before, settings_);
    const std::set<std::string> bridged = UnchangedDevices(before, settings_);
    if (!sameBroker) {
        CloseMqtt(true);
        siteBridge_.reset();
        bridges_.clear();
        mqtt_.reset();
    } else {
        // Leave runs inside the predicate, while the bridge still exists; erase_if destroys it
        // afterwards. No entry may be null here.
        std::erase_if(bridges_, [&bridged](const std::unique_ptr<DeviceBridge>& bridge) {
            if (bridged.count(bridge->Id()) != 0) {
                return false;
            }
            bridge->Leave();
            return true;
        });
    }

    // The hub keeps the link of every device whose link stayed.
    std::size_t unchanged = 0;
    // Id and link text must both match, so a device moved to another link counts as one stopped
    // and one started. The sum relies on ids being unique in each list.
    for (const auto& device : settings_.config.devices) {
        for (const auto& old : before.config.devices) {
            unchanged += old.id == device.id && old.link == device.link ? 1 : 0;
        }
    }
    hub_->Reload(HubSettings());
    ApplyConfiguredNames();

    if (!sameBroker && settings_.config.broker) {
        if (const std::string error = OpenMqtt(); !error.empty()) {
            LogLine(LogLevel::Error, "configuration reloaded, but no broker connection: " + error);
            // exit only asks the event loop to end and then returns, so the false result is what
            // stops the remaining steps.
            QCoreApplication::exit(1);  // as when the service cannot start
            return false;
        }
    } else if (mqtt_) {
        if (before.config.broker->discoveryPrefix != settings_.config.broker->discoveryPrefix) {
            // Another hub's prefix: its status topic, and the discovery under the old prefix
            // cleared (the record names it), before the bridges publish under the new one.
            siteBridge_.reset();
            siteBridge_ = MakeSiteBridge(mqtt_->Configured().clientId);
            siteBridge_->Start();
        }
        // Rebuilds the list in the order of the new configuration: kept bridges a, c and devices
        // c, b, a give c, a new b, a. Entries already moved out of `kept` are null, hence the null
        // test in the search.
        std::vector<std::unique_ptr<DeviceBridge>> kept = std::move(bridges_);
        bridges_.clear();
        for (const auto& device : settings_.config.devices) {
            const auto it = std::find_if(kept.begin(), kept.end(), [&device](const auto& bridge) {
                return bridge && bridge->Id() == device.id;
            });
            if (it != kept.end()) {
                bridges_.push_back(std::move(*it));
            } else {
                bridges_.push_back(MakeBridge(device));
                bridges_.back()->Start();
            }
        }
        siteBridge_->SetDevices(settings_.config.devices, ConfigurationJson());
    }
    if (!ReloadHttp(before)) {
        return false;
    }
    // Ports that stayed keep their clients; one that cannot listen now is logged, the others
    // serve.
    if (const std::string error = routers_ ? routers_->Apply(settings_.config.devices) : "";
        !error.empty()) {
        LogLine(LogLevel::Error, "configuration reloaded, but " + error);
    }
    const char* how = sameBroker                 ? "configuration reloaded"
                      : !settings_.config.broker ? "configuration reloaded without a broker"
                      : before.config.broker     ? "configuration reloaded with a new broker "
                                                   "connection"
                                                 : "configuration reloaded with a broker "
                                                   "connection";
    // With 4 devices before, 5 now and 3 unchanged, this reports 3 unchanged, 1 stopped and 2
    // started.
    LogLine(LogLevel::Info,
            std::string(how) + ": " + std::to_string(unchanged) + " device(s) unchanged, " +
                std::to_string(before.config.devices.size() - unchanged) + " stopped, " +
                std::to_string(settings_.config.devices.size() - unchanged) + " started");
    return true;
}

bool Daemon::ReloadHttp(const SiteSettings& before) {
    const auto& now = settings_.config.http;
    const auto& was = before.config.http;
    if (!now) {
        http_.reset();
        return true;
    }
    std::string error;
    // The users are read again even when the HTTP settings are the same. If that fails, the
    // running front end stays whole, its old listen address included.
    std::optional<UserStore> users = UserStore::Load(stateFolder_, error);
    if (!users) {
        LogLine(LogLevel::Error, "users not reloaded, the running ones stay: " + error);
        return true;
    }
    const bool same = was && now->listen == was->listen && now->certFile == was->certFile &&
                      now->keyFile == was->keyFile &&
                      now->sessionIdleMinutes == was->sessionIdleMinutes;
    // A loopback-only front end has to go with an empty user store, so adding the first user or
    // removing the last one forces a new front end; going from 2 users to 3 only swaps the store.
    if (http_ && same && http_->LoopbackOnly() == users->Empty()) {
        http_->SetUsers(std::move(*users));
        return true;
    }
    http_.reset();  // its ports are free again for the new one
    http_ = std::make_unique<HttpFrontEnd>(*hub_, *now, std::move(*users));
    if (error = http_->Start(); !error.empty()) {
        LogLine(LogLevel::Error, "configuration reloaded, but no HTTP side: " + error);
        QCoreApplication::exit(1);  // as when the service cannot start
        return false;
    }
    return true;
}
