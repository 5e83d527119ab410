#include "daemon/Daemon.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QCoreApplication>

#include "daemon/ClientIdentity.h"
#include "daemon/Log.h"

namespace {

sigset_t StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

// Nothing of the service waits with select(), so it may hold descriptors beyond 1024: take all
// the hard limit allows (systemd's soft limit is 1024), for sites with hundreds of devices.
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
    : QObject(parent), config_(config), password_(password), factory_(std::move(factory)) {}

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
    connect(signals_.get(), &QSocketNotifier::activated, this, &Daemon::StopSignalled);
    RaiseDescriptorLimit();
    std::string error;
    const BrokerConfig& broker = config_.broker;
    const std::string clientId = UniqueClientId(broker.clientId, ServiceStateFolder(), error);
    if (clientId.empty()) {
        return "no client id for the broker: " + error;
    }
    const std::string service = ServiceAvailabilityTopic(broker.topicPrefix, clientId);
    mqtt_ = std::make_unique<MqttSession>(MqttSession::Settings{
        .host = broker.host,
        .port = broker.port,
        .clientId = clientId,
        .user = broker.user,
        .password = password_,
        .tls = broker.tls,
        .caFile = broker.caFile,
        .willTopic = service,
        .willPayload = "offline",
    });
    connect(mqtt_.get(), &MqttSession::Connected, this,
            [this, service] { mqtt_->Publish(service, "online", true); });
    for (const auto& device : config_.devices) {
        bridges_.push_back(std::make_unique<DeviceBridge>(broker, device, *mqtt_, factory_));
    }
    error = mqtt_->Start();
    if (!error.empty()) {
        return error;
    }
    for (const auto& bridge : bridges_) {
        bridge->Start();
    }
    LogLine(LogLevel::Info, "started with " + std::to_string(bridges_.size()) + " device(s)");
    return {};
}

void Daemon::Stop() {
    if (stopped_) {
        return;
    }
    stopped_ = true;
    if (!mqtt_) {
        return;
    }
    for (const auto& bridge : bridges_) {
        bridge->Stop();
    }
    mqtt_->Publish(mqtt_->Configured().willTopic, "offline", true);
    if (mqtt_->Stop(kStopPatience)) {
        LogLine(LogLevel::Info, "offline published");
    } else {
        LogLine(LogLevel::Warning, "offline not published: the broker did not take it");
    }
}

void Daemon::StopSignalled() {
    signalfd_siginfo info{};
    while (read(signalFd_, &info, sizeof info) == sizeof info) {
    }
    LogLine(LogLevel::Info, "stopping");
    Stop();
    QCoreApplication::quit();
}
