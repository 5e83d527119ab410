#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <memory>
#include <optional>
#include <vector>

#include "daemon/DaemonConfig.h"
#include "daemon/DeviceBridge.h"
#include "daemon/MqttSession.h"

// The service: one broker connection, one bridge per configured device on it, ended cleanly by
// SIGTERM or SIGINT (each device published offline, every link closed) through a signal
// descriptor watched by the event loop.
class Daemon : public QObject {
    Q_OBJECT
public:
    // How long a stop waits for the broker to acknowledge the offline messages.
    static constexpr std::chrono::seconds kStopPatience{3};

    // Blocks SIGTERM and SIGINT for the whole process, so that no thread started later takes
    // them; call before any thread starts.
    static bool CatchStopSignals();

    Daemon(const DaemonConfig& config, const std::optional<std::string>& password,
           DeviceLinkFactory factory, QObject* parent = nullptr);
    ~Daemon() override;

    // An error text when the service cannot begin.
    std::string Start();
    void Stop();

private:
    void StopSignalled();

    DaemonConfig config_;
    std::optional<std::string> password_;
    DeviceLinkFactory factory_;
    std::unique_ptr<MqttSession> mqtt_;
    std::vector<std::unique_ptr<DeviceBridge>> bridges_;
    std::unique_ptr<QSocketNotifier> signals_;
    int signalFd_ = -1;
    bool stopped_ = false;
};
