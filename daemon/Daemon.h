#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "daemon/ConfigReload.h"
#include "daemon/DaemonConfig.h"
#include "daemon/SystemdNotify.h"
#include "daemon/mqtt/DeviceBridge.h"
#include "daemon/mqtt/MqttSession.h"

// The service: one broker connection, one bridge per configured device on it, ended cleanly by
// SIGTERM or SIGINT (each device published offline, every link closed) through a signal
// descriptor watched by the event loop. SIGHUP reads the configuration again: devices added,
// removed or changed are started, stopped or restarted on the same connection, the others carry
// on untouched; a change of the broker connection's settings starts a new connection for all of
// them; a configuration that is not accepted is logged and the running one kept. Under systemd
// it says when it is ready, reloading and stopping, keeps a status line of its devices and the
// broker, and pings the watchdog from its event loop.
class Daemon : public QObject {
    Q_OBJECT
public:
    // How long a stop waits for the broker to acknowledge the offline messages.
    static constexpr std::chrono::seconds kStopPatience{3};

    // Blocks SIGTERM, SIGINT and SIGHUP for the whole process, so that no thread started later
    // (a serial link's monitor) takes them; call before any thread starts.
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
    // The reload itself; false when the service ends because of it.
    bool Reapply();
    // The status line: devices, how many are online, and the broker connection.
    void ReportStatus();
    // The broker connection of settings_ with a bridge for each of its devices; an error text
    // when the connection cannot be set up.
    std::string Open();
    // Stops every bridge (`leave`: taking its command topics off the session as well), publishes
    // the service offline and leaves the broker.
    void Close(bool leave);
    std::unique_ptr<DeviceBridge> MakeBridge(const DeviceConfig& device);

    SystemdNotify notify_;
    SiteSettings settings_;
    std::string stateFolder_;  // taken at the start: a reload does not move it
    DeviceLinkFactory factory_;
    SiteReloader reloader_;
    std::unique_ptr<MqttSession> mqtt_;  // outlives the bridges that use it
    std::vector<std::unique_ptr<DeviceBridge>> bridges_;
    std::unique_ptr<QSocketNotifier> signals_;
    int signalFd_ = -1;
    bool stopped_ = false;
};
