/*
 * Runs the service around one hub that owns the site's state, with MQTT, HTTP and routers as front
 * ends over it. CatchStopSignals has to come first; Start then opens the signal descriptor, the
 * state folder, the hub and the front ends in that order, and each failure comes back as text.
 * Signals arrive through the event loop, where Signalled either reloads or stops. Stop closes the
 * front ends before the hub, because they work on it by reference.
 */
#include "daemon/Daemon.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QTimer>
#include <algorithm>

#include "daemon/Log.h"
#include "daemon/mqtt/ClientIdentity.h"
#include "daemon/site/SiteDatabase.h"

namespace {

// The mask and the descriptor both use this set: a signal that is blocked but not watched would go
// unnoticed, and one watched but not blocked would still end the process.
sigset_t StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);  // a reload, never an end
    return set;
}

// Nothing of the service waits with select(), so it may hold descriptors beyond 1024: take all
// the hard limit allows (systemd's soft limit is 1024), for sites with hundreds of devices. The
// packaged unit's system call filter refuses this; the unit sets the limit itself.
void RaiseDescriptorLimit() {
    // A failure is passed over, and the service goes on with the limit it has.
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

}  // namespace

// Call this before any thread starts, since threads inherit the mask; a thread that does not block
// SIGTERM could take it with its default action and end the process without Stop.
bool Daemon::CatchStopSignals() {
    const sigset_t set = StopSignals();
    return pthread_sigmask(SIG_BLOCK, &set, nullptr) == 0;
}

Daemon::Daemon(const DaemonConfig& config, const std::optional<std::string>& password,
               DeviceLinkFactory factory, QObject* parent)
    : QObject(parent), settings_{config, password}, factory_(std::move(factory)) {}

// Stop does nothing the second time, so an earlier stop by signal does no harm here.
Daemon::~Daemon() {
    Stop();
    if (signalFd_ >= 0) {
        close(signalFd_);
    }
}

// Needs stateFolder_, so Start calls it only after the folder is found. The days are widened to 64
// bits before multiplying, because 25 days are already 2,160,000,000 ms, more than an int holds.
SiteHub::Settings Daemon::HubSettings() const {
    const SiteConfig& site = settings_.config.site;
    return {
        .devices = settings_.config.devices,
        .databasePath = SiteDatabasePath(stateFolder_),
        .retention = {.maxAgeMs = std::int64_t{site.historyDays} * 24 * 60 * 60 * 1000,
                      .maxCount = static_cast<std::size_t>(site.historyCount)},
    };
}

// A name, room or rack given in the configuration replaces the stored one; one left out keeps what
// the site database has. Values that already match are not written again.
void Daemon::ApplyConfiguredNames() {
    const Actor configuration{"configuration", "configuration", {}, true};
    for (const DeviceConfig& device : settings_.config.devices) {
        const SiteDeviceState* site = hub_->Model().Device(device.id);
        if (site == nullptr) {
            continue;
        }
        // Without a configured name this stays as it was created, and the tags below rely on that
        // counting as ok.
        HubResult result;
        if (device.displayName && *device.displayName != site->displayName) {
            result = hub_->SetDisplayName(configuration, device.id, *device.displayName);
        }
        DeviceTags tags = site->tags;
        tags.room = device.room.value_or(tags.room);
        tags.rack = device.rack.value_or(tags.rack);
        // A refused name also holds back the tags, so a device gives one warning at most.
        if (result.ok() && tags != site->tags) {
            result = hub_->SetTags(configuration, device.id, tags);
        }
        if (!result.ok()) {
            LogLine(LogLevel::Warning,
                    device.id + ": names of the configuration not taken: " + result.text);
        }
    }
}

// Builds a line such as "3 devices, 2 online, broker connected". It also copes with a missing hub
// or MQTT session, since it is connected to signals of both.
void Daemon::ReportStatus() {
    std::size_t online = 0;
    const std::vector<std::string> devices = hub_ ? hub_->DeviceIds() : std::vector<std::string>{};
    for (const std::string& id : devices) {
        online += hub_->IsOnline(id) ? 1 : 0;
    }
    const std::string broker = !settings_.config.broker        ? "broker not configured"
                               : mqtt_ && mqtt_->IsConnected() ? "broker connected"
                                                               : "broker not connected";
    notify_.Status(std::to_string(devices.size()) +
                   (devices.size() == 1 ? " device, " : " devices, ") + std::to_string(online) +
                   " online, " + broker);
}

// An empty result means success. On an error, what was opened so far stays until Stop or the
// destructor takes it down.
std::string Daemon::Start() {
    const sigset_t set = StopSignals();
    // Non-blocking, because Signalled reads until nothing is left and would otherwise hang the
    // event loop on its last read.
    signalFd_ = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signalFd_ < 0) {
        return "cannot watch for SIGTERM";
    }
    signals_ = std::make_unique<QSocketNotifier>(signalFd_, QSocketNotifier::Read);
    connect(signals_.get(), &QSocketNotifier::activated, this, &Daemon::Signalled);
    RaiseDescriptorLimit();
    std::string error;
    stateFolder_ = SiteStateFolder(settings_.config.site, error);
    if (stateFolder_.empty()) {
        return error;
    }
    // A database that cannot be read stops the service as it is: the site's names, scenes and
    // history are never reset behind its back.
    const SiteHub::Settings hub = HubSettings();
    hub_ = SiteHub::Open(hub, factory_, error);
    if (!hub_) {
        return error;
    }
    usersWatch_ = std::make_unique<UsersFileWatch>(stateFolder_);
    // Uses the settings in force when the file changes, not those of the start; without HTTP the
    // change has no effect.
    connect(usersWatch_.get(), &UsersFileWatch::Changed, this, [this] {
        if (settings_.config.http) {
            // Said once they count, so that whoever waits for the line meets the new users.
            ReloadHttp(settings_);
            LogLine(LogLevel::Info, "the users file changed: users and tokens read again");
        }
    });
    // Connected before the hub starts, so that the first availability events already update the
    // status.
    connect(&hub_->Events(), &HubEvents::Published, this, [this](const HubEvent& event) {
        if (event.type == "availability") {
            ReportStatus();
        }
    });
    // Comes before the front ends open, so that they begin with the configured names.
    ApplyConfiguredNames();
    if (error = OpenFrontEnds(); !error.empty()) {
        return error;
    }
    hub_->Start();
    LogLine(LogLevel::Info, "started with " + std::to_string(hub_->DeviceIds().size()) +
                                " device(s), the site database in " + hub.databasePath);
    // Ready once the event loop runs; the broker and the devices come when they come.
    QTimer::singleShot(0, this, [this] {
        notify_.Ready();
        ReportStatus();
        notify_.StartWatchdog();
    });
    return {};
}

// The first front end that fails ends the sequence and its text becomes the error of Start. The
// router front end is always created and is handed the device list.
std::string Daemon::OpenFrontEnds() {
    // Each front end that the configuration asks for, over the one hub.
    if (settings_.config.broker) {
        if (std::string error = OpenMqtt(); !error.empty()) {
            return error;
        }
    }
    if (settings_.config.http) {
        if (std::string error = OpenHttp(); !error.empty()) {
            return error;
        }
    }
    routers_ = std::make_unique<RouterFrontEnd>(*hub_);
    return routers_->Apply(settings_.config.devices);
}

void Daemon::CloseFrontEnds(bool leave) {
    CloseMqtt(leave);
    http_.reset();  // requests still waiting for their device are dropped with their sockets
    routers_.reset();
}

// The users are loaded from the state folder each time, and HTTP does not open without them.
std::string Daemon::OpenHttp() {
    std::string error;
    std::optional<UserStore> users = UserStore::Load(stateFolder_, error);
    if (!users) {
        return error;
    }
    http_ = std::make_unique<HttpFrontEnd>(*hub_, *settings_.config.http, std::move(*users));
    return http_->Start();
}

// Needs a configured broker and an existing mqtt_, both of which are dereferenced here.
std::unique_ptr<DeviceBridge> Daemon::MakeBridge(const DeviceConfig& device) {
    return std::make_unique<DeviceBridge>(*settings_.config.broker, device, *mqtt_, *hub_,
                                          PanelUrl());
}

// The callback collects the bridges each time it is called, so the site bridge can be made while
// bridges_ is still empty, as OpenMqtt does. The pointers it returns are still owned by bridges_.
std::unique_ptr<SiteBridge> Daemon::MakeSiteBridge(const std::string& clientId) {
    return std::make_unique<SiteBridge>(
        SiteBridge::Settings{*settings_.config.broker, clientId, settings_.config.devices,
                             stateFolder_, ConfigurationJson()},
        *mqtt_, *hub_, [this] {
            std::vector<DeviceBridge*> bridges;
            for (const auto& bridge : bridges_) {
                bridges.push_back(bridge.get());
            }
            return bridges;
        });
}

// Only the first listen address counts. An empty result means that there is no address worth
// showing as a link.
std::string Daemon::PanelUrl() const {
    if (!settings_.config.http || settings_.config.http->listen.empty()) {
        return {};
    }
    const HttpConfig& http = *settings_.config.http;
    const auto first = SplitListenAddress(http.listen.front());
    // An address that stands for every interface names none to go to.
    if (!first || first->address == "0.0.0.0" || first->address == "::") {
        return {};
    }
    // A colon inside the address marks IPv6, which a URL puts in brackets to keep it apart from
    // the port.
    const bool v6 = first->address.find(':') != std::string::npos;
    return std::string(http.certFile.empty() ? "http://" : "https://") +
           (v6 ? "[" + first->address + "]" : first->address) + ":" + std::to_string(first->port) +
           "/";
}

// Needs a configured broker. The broker password is left out, and the certificate shows only as
// whether TLS is on.
QJsonObject Daemon::ConfigurationJson() const {
    const BrokerConfig& broker = *settings_.config.broker;
    QJsonObject json{
        {QStringLiteral("broker"),
         QJsonObject{
             {QStringLiteral("host"), QString::fromStdString(broker.host)},
             {QStringLiteral("port"), broker.port},
             {QStringLiteral("client_id"), QString::fromStdString(broker.clientId)},
             {QStringLiteral("user"), QString::fromStdString(broker.user)},
             {QStringLiteral("tls"), broker.tls},
             {QStringLiteral("topic_prefix"), QString::fromStdString(broker.topicPrefix)},
             {QStringLiteral("discovery_prefix"), QString::fromStdString(broker.discoveryPrefix)},
             {QStringLiteral("commands"),
              QString::fromStdString(CommandSetText(broker.commands))}}},
        {QStringLiteral("site"),
         QJsonObject{{QStringLiteral("history_days"), settings_.config.site.historyDays},
                     {QStringLiteral("history_count"), settings_.config.site.historyCount}}},
    };
    if (settings_.config.http) {
        QJsonArray listen;
        for (const std::string& address : settings_.config.http->listen) {
            listen.append(QString::fromStdString(address));
        }
        json[u"http"] =
            QJsonObject{{QStringLiteral("listen"), listen},
                        {QStringLiteral("tls"), !settings_.config.http->certFile.empty()}};
    }
    return json;
}

// The session and the bridges are created first, then the session starts, and the bridges start
// only if it did. The settings must name a broker.
std::string Daemon::OpenMqtt() {
    std::string error;
    const BrokerConfig& broker = *settings_.config.broker;
    const std::string clientId = UniqueClientId(broker.clientId, stateFolder_, error);
    if (clientId.empty()) {
        return "no client id for the broker: " + error;
    }
    const std::string service = ServiceTopics{broker.topicPrefix, broker.discoveryPrefix}.State();
    // The broker publishes the will by itself when the connection breaks, so the service shows as
    // offline even after a crash.
    mqtt_ = std::make_unique<MqttSession>(MqttSession::Settings{
        .host = broker.host,
        .port = broker.port,
        .clientId = clientId,
        .user = broker.user,
        .password = settings_.password,
        .tls = broker.tls,
        .caFile = broker.caFile,
        .willTopic = service,
        .willPayload = "offline",
    });
    connect(mqtt_.get(), &MqttSession::Connected, this, &Daemon::ReportStatus);
    connect(mqtt_.get(), &MqttSession::Disconnected, this, &Daemon::ReportStatus);
    siteBridge_ = MakeSiteBridge(clientId);
    for (const auto& device : settings_.config.devices) {
        bridges_.push_back(MakeBridge(device));
    }
    error = mqtt_->Start();
    if (!error.empty()) {
        return error;
    }
    // The service's own topics first: its state is what every device's availability needs.
    siteBridge_->Start();
    for (const auto& bridge : bridges_) {
        bridge->Start();
    }
    return {};
}

// Reached from a signal and again from the destructor; the flag lets only the first call through.
void Daemon::Stop() {
    if (stopped_) {
        return;
    }
    stopped_ = true;
    notify_.Stopping();
    CloseFrontEnds(false);  // the session keeps the commands that arrive until the service is back
    if (hub_) {
        hub_->Stop();
    }
}

void Daemon::CloseMqtt(bool leave) {
    if (!mqtt_) {
        return;
    }
    // Leave takes the place of Stop when the caller asks for it; Stop of the service passes false.
    for (const auto& bridge : bridges_) {
        leave ? bridge->Leave() : bridge->Stop();
    }
    // A broker discards the will on a regular disconnect, so the same payload has to be sent by
    // hand before the session stops.
    mqtt_->Publish(mqtt_->Configured().willTopic, "offline", true);
    if (mqtt_->Stop(kStopPatience)) {
        LogLine(LogLevel::Info, "offline published");
    } else {
        LogLine(LogLevel::Warning, "offline not published: the broker did not take it");
    }
}

// One wakeup can stand for several signals, so all that are waiting are read before acting. A stop
// wins over a reload read with it, and several SIGHUPs make one reload.
void Daemon::Signalled() {
    signalfd_siginfo info{};
    bool stop = false;
    bool reload = false;
    while (read(signalFd_, &info, sizeof info) == sizeof info) {
        (info.ssi_signo == SIGHUP ? reload : stop) = true;
    }
    if (!stop) {
        if (reload) {
            Reload();
        }
        return;
    }
    LogLine(LogLevel::Info, "stopping");
    // The front ends and the hub are closed before the event loop is told to end.
    Stop();
    QCoreApplication::quit();
}
