#include "daemon/Daemon.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>

#include "daemon/Log.h"
#include "daemon/mqtt/ClientIdentity.h"

namespace {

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
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

}  // namespace

bool Daemon::CatchStopSignals() {
    const sigset_t set = StopSignals();
    return pthread_sigmask(SIG_BLOCK, &set, nullptr) == 0;
}

Daemon::Daemon(const DaemonConfig& config, const std::optional<std::string>& password,
               DeviceLinkFactory factory, QObject* parent)
    : QObject(parent), settings_{config, password}, factory_(std::move(factory)) {}

std::unique_ptr<DeviceBridge> Daemon::MakeBridge(const DeviceConfig& device) {
    auto bridge =
        std::make_unique<DeviceBridge>(*settings_.config.broker, device, *mqtt_, factory_);
    connect(bridge.get(), &DeviceBridge::AvailabilityChanged, this, &Daemon::ReportStatus);
    return bridge;
}

void Daemon::ReportStatus() {
    const auto online = std::count_if(bridges_.begin(), bridges_.end(),
                                      [](const auto& bridge) { return bridge->IsOnline(); });
    const std::size_t devices = bridges_.size();
    notify_.Status(std::to_string(devices) + (devices == 1 ? " device, " : " devices, ") +
                   std::to_string(online) + " online, broker " +
                   (mqtt_ && mqtt_->IsConnected() ? "connected" : "not connected"));
}

Daemon::~Daemon() {
    Stop();
    if (signalFd_ >= 0) {
        close(signalFd_);
    }
}

std::string Daemon::Start() {
    const sigset_t set = StopSignals();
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
    if (error = Open(); !error.empty()) {
        return error;
    }
    LogLine(LogLevel::Info, "started with " + std::to_string(bridges_.size()) + " device(s)");
    // Ready once the event loop runs; the broker and the devices come when they come.
    QTimer::singleShot(0, this, [this] {
        notify_.Ready();
        ReportStatus();
        notify_.StartWatchdog();
    });
    return {};
}

std::string Daemon::Open() {
    std::string error;
    if (!settings_.config.broker) {
        return "no [broker] in the configuration";
    }
    const BrokerConfig& broker = *settings_.config.broker;
    const std::string clientId = UniqueClientId(broker.clientId, stateFolder_, error);
    if (clientId.empty()) {
        return "no client id for the broker: " + error;
    }
    const std::string service = ServiceAvailabilityTopic(broker.topicPrefix, clientId);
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
    connect(mqtt_.get(), &MqttSession::Connected, this, [this, service] {
        mqtt_->Publish(service, "online", true);
        ReportStatus();
    });
    connect(mqtt_.get(), &MqttSession::Disconnected, this, &Daemon::ReportStatus);
    for (const auto& device : settings_.config.devices) {
        bridges_.push_back(MakeBridge(device));
    }
    error = mqtt_->Start();
    if (!error.empty()) {
        return error;
    }
    for (const auto& bridge : bridges_) {
        bridge->Start();
    }
    return {};
}

void Daemon::Stop() {
    if (stopped_) {
        return;
    }
    stopped_ = true;
    notify_.Stopping();
    Close(false);  // the session keeps the commands that arrive until the service is back
}

void Daemon::Close(bool leave) {
    if (!mqtt_) {
        return;
    }
    for (const auto& bridge : bridges_) {
        leave ? bridge->Leave() : bridge->Stop();
    }
    mqtt_->Publish(mqtt_->Configured().willTopic, "offline", true);
    if (mqtt_->Stop(kStopPatience)) {
        LogLine(LogLevel::Info, "offline published");
    } else {
        LogLine(LogLevel::Warning, "offline not published: the broker did not take it");
    }
}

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
    Stop();
    QCoreApplication::quit();
}
