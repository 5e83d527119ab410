#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <memory>
#include <optional>
#include <vector>

#include "daemon/ConfigReload.h"
#include "daemon/DaemonConfig.h"
#include "daemon/DeviceBridge.h"

// The service: one bridge per configured device, ended cleanly by SIGTERM or SIGINT (each
// device published offline, every link closed) through a signal descriptor watched by the event
// loop. SIGHUP reads the configuration again: devices added, removed or changed are started,
// stopped or restarted, the others carry on untouched; a configuration that is not accepted is
// logged and the running one kept.
class Daemon : public QObject {
    Q_OBJECT
public:
    // Blocks SIGTERM, SIGINT and SIGHUP for the whole process, so that threads started later (the
    // broker connections' loops) never take them; call before any thread starts.
    static bool CatchStopSignals();

    Daemon(const DaemonConfig& config, const std::optional<std::string>& password,
           DeviceLinkFactory factory, QObject* parent = nullptr);
    ~Daemon() override;

    // Where SIGHUP takes the new settings from; without one SIGHUP is logged and ignored.
    void SetReloader(SiteReloader reloader) { reloader_ = std::move(reloader); }

    // An error text when the service cannot begin.
    std::string Start();
    void Stop();

private:
    void Signalled();
    void Reload();
    std::unique_ptr<DeviceBridge> MakeBridge(const DeviceConfig& device) const;

    SiteSettings settings_;
    DeviceLinkFactory factory_;
    SiteReloader reloader_;
    std::vector<std::unique_ptr<DeviceBridge>> bridges_;
    std::unique_ptr<QSocketNotifier> signals_;
    int signalFd_ = -1;
    bool stopped_ = false;
};
