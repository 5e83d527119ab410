// Daemon's reload on SIGHUP.
#include <QCoreApplication>
#include <map>

#include "daemon/Daemon.h"
#include "daemon/Log.h"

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

bool Daemon::Reapply() {
    ReloadResult loaded = reloader_();
    if (!loaded.settings) {
        LogLine(LogLevel::Error,
                "configuration not reloaded, the running one stays: " + loaded.error);
        return true;
    }
    const std::set<std::string> unchanged = UnchangedDevices(settings_, *loaded.settings);
    if (!SameBrokerConnection(settings_, *loaded.settings)) {
        // Every device leaves the old connection and comes back on the new one.
        const std::size_t stopped = bridges_.size();
        Close(true);
        bridges_.clear();
        mqtt_.reset();
        settings_ = std::move(*loaded.settings);
        if (const std::string error = Open(); !error.empty()) {
            LogLine(LogLevel::Error, "configuration reloaded, but no broker connection: " + error);
            QCoreApplication::exit(1);  // as when the service cannot start
            return false;
        }
        LogLine(LogLevel::Info,
                "configuration reloaded with a new broker connection: " + std::to_string(stopped) +
                    " device(s) stopped, " + std::to_string(bridges_.size()) + " started");
        return true;
    }
    settings_ = std::move(*loaded.settings);

    std::map<std::string, std::unique_ptr<DeviceBridge>> running;
    for (auto& bridge : bridges_) {
        running[bridge->Id()] = std::move(bridge);
    }
    bridges_.clear();
    int stopped = 0;
    for (auto& [id, bridge] : running) {
        if (unchanged.count(id) == 0) {
            // Published offline, its link closed, before a successor opens it.
            bridge->Leave();
            bridge.reset();
            ++stopped;
        }
    }
    int started = 0;
    for (const auto& device : settings_.config.devices) {
        if (unchanged.count(device.id) != 0) {
            bridges_.push_back(std::move(running[device.id]));
            continue;
        }
        bridges_.push_back(MakeBridge(device));
        bridges_.back()->Start();
        ++started;
    }
    LogLine(LogLevel::Info, "configuration reloaded: " + std::to_string(unchanged.size()) +
                                " device(s) unchanged, " + std::to_string(stopped) + " stopped, " +
                                std::to_string(started) + " started");
    return true;
}
