// Daemon's reload on SIGHUP.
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
    ReloadResult loaded = reloader_();
    if (!loaded.settings) {
        LogLine(LogLevel::Error,
                "configuration not reloaded, the running one stays: " + loaded.error);
        return;
    }
    const std::set<std::string> unchanged = UnchangedDevices(settings_, *loaded.settings);
    settings_ = std::move(*loaded.settings);

    std::map<std::string, std::unique_ptr<DeviceBridge>> running;
    for (auto& bridge : bridges_) {
        running[bridge->Id()] = std::move(bridge);
    }
    bridges_.clear();
    int stopped = 0;
    for (auto& [id, bridge] : running) {
        if (unchanged.count(id) == 0) {
            bridge->Stop();  // published offline, its link closed, before a successor opens it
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
        ++started;
        if (const std::string error = bridges_.back()->Start(); !error.empty()) {
            LogLine(LogLevel::Error, device.id + ": " + error);
        }
    }
    LogLine(LogLevel::Info, "configuration reloaded: " + std::to_string(unchanged.size()) +
                                " device(s) unchanged, " + std::to_string(stopped) + " stopped, " +
                                std::to_string(started) + " started");
}
