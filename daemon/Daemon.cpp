#include "daemon/Daemon.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QCoreApplication>

#include "daemon/Log.h"

namespace {

sigset_t StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);  // a reload, never an end
    return set;
}

}  // namespace

bool Daemon::CatchStopSignals() {
    const sigset_t set = StopSignals();
    return pthread_sigmask(SIG_BLOCK, &set, nullptr) == 0;
}

Daemon::Daemon(const DaemonConfig& config, const std::optional<std::string>& password,
               DeviceLinkFactory factory, QObject* parent)
    : QObject(parent), settings_{config, password}, factory_(std::move(factory)) {
    for (const auto& device : config.devices) {
        bridges_.push_back(MakeBridge(device));
    }
}

std::unique_ptr<DeviceBridge> Daemon::MakeBridge(const DeviceConfig& device) const {
    return std::make_unique<DeviceBridge>(settings_.config.broker, settings_.password, device,
                                          factory_);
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
    for (const auto& bridge : bridges_) {
        const std::string error = bridge->Start();
        if (!error.empty()) {
            return bridge->Id() + ": " + error;
        }
    }
    LogLine(LogLevel::Info, "started with " + std::to_string(bridges_.size()) + " device(s)");
    return {};
}

void Daemon::Stop() {
    if (stopped_) {
        return;
    }
    stopped_ = true;
    for (const auto& bridge : bridges_) {
        bridge->Stop();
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
    LogLine(LogLevel::Info, "stopping: every device is published offline");
    Stop();
    QCoreApplication::quit();
}
