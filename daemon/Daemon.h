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
#include "daemon/UsersFileWatch.h"
#include "daemon/http/HttpFrontEnd.h"
#include "daemon/hub/SiteHub.h"
#include "daemon/mqtt/DeviceBridge.h"
#include "daemon/mqtt/MqttSession.h"
#include "daemon/mqtt/SiteBridge.h"
#include "daemon/videohub/RouterFrontEnd.h"

// The service: the site's hub (every device's link, the site model and its database in the
// state folder), and the front ends the configuration asks for over it: with [broker], one
// broker connection with one bridge per device; with [http], the HTTP API and its live events;
// for each device with videohub_listen, its port of the open router protocol.
// It ends cleanly by SIGTERM or SIGINT (each
// device published offline, every link closed) through a signal descriptor watched by the
// event loop. SIGHUP reads the configuration again: the hub starts, stops or restarts devices
// added, removed or moved to another link and leaves the others' links open; a bridge whose
// device or command list changed is replaced on the same connection; a change of the broker
// connection's settings (or [broker] appearing or going) starts a new connection, or none, for
// all of them; a configuration that is not accepted is logged and the running one kept. Under
// systemd it says when it is ready, reloading and stopping, keeps a status line of its devices
// and the broker, and pings the watchdog from its event loop.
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

    // An error text when the service cannot begin (no state folder, a site database that cannot
    // be read, no broker connection).
    std::string Start();
    void Stop();

private:
    void Signalled();
    void Reload();
    // The reload itself; false when the service ends because of it.
    bool Reapply();
    // The status line: devices, how many are online, and the broker connection.
    void ReportStatus();
    SiteHub::Settings HubSettings() const;
    // Gives the site the display names and tags that the configuration sets.
    void ApplyConfiguredNames();

    // Every front end of settings_ over the hub; an error text when one cannot be set up.
    std::string OpenFrontEnds();
    // Ends every front end (`leave`: the MQTT bridges take their command topics off the session
    // as well).
    void CloseFrontEnds(bool leave);

    // The broker connection of settings_ with a bridge for each of its devices.
    std::string OpenMqtt();
    // Stops every bridge, publishes the service offline and leaves the broker.
    void CloseMqtt(bool leave);
    std::unique_ptr<DeviceBridge> MakeBridge(const DeviceConfig& device);
    // The service's own topics on mqtt_, over bridges_.
    std::unique_ptr<SiteBridge> MakeSiteBridge(const std::string& clientId);
    // What bridge/info shows of the configuration: no password, nothing of the users.
    QJsonObject ConfigurationJson() const;
    // The site panel's address for the discovery messages, when [http] serves one that others
    // can reach by the address it names.
    std::string PanelUrl() const;

    // The HTTP side of settings_ with the users of the state folder.
    std::string OpenHttp();
    // SIGHUP: the users read again, and the HTTP side set up anew when [http] changed, came or
    // went, or when the site got its first user or lost its last (what it listens on changes).
    // False when the service ends because of it.
    bool ReloadHttp(const SiteSettings& before);

    SystemdNotify notify_;
    SiteSettings settings_;
    std::string stateFolder_;  // taken at the start: a reload does not move it
    DeviceLinkFactory factory_;
    SiteReloader reloader_;
    std::unique_ptr<SiteHub> hub_;       // outlives the front ends over it
    std::unique_ptr<MqttSession> mqtt_;  // outlives the bridges that use it; none without [broker]
    std::vector<std::unique_ptr<DeviceBridge>> bridges_;
    std::unique_ptr<SiteBridge> siteBridge_;      // the service's own topics; with mqtt_
    std::unique_ptr<HttpFrontEnd> http_;          // none without [http]
    std::unique_ptr<RouterFrontEnd> routers_;     // the devices' router protocol ports
    std::unique_ptr<UsersFileWatch> usersWatch_;  // users and tokens added while it runs
    std::unique_ptr<QSocketNotifier> signals_;
    int signalFd_ = -1;
    bool stopped_ = false;
};
