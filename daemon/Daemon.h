#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <memory>
#include <optional>
#include <vector>

#include "daemon/DaemonConfig.h"
#include "daemon/DeviceBridge.h"

// The service: one bridge per configured device, ended cleanly by SIGTERM or SIGINT (each
// device published offline, every link closed) through a signal descriptor watched by the event
// loop.
class Daemon : public QObject {
    Q_OBJECT
public:
    // Blocks SIGTERM and SIGINT for the whole process, so that threads started later (the broker
    // connections' loops) never take them; call before any thread starts.
    static bool CatchStopSignals();

    Daemon(const DaemonConfig& config, const std::optional<std::string>& password,
           DeviceLinkFactory factory, QObject* parent = nullptr);
    ~Daemon() override;

    // An error text when the service cannot begin.
    std::string Start();
    void Stop();

private:
    void StopSignalled();

    std::vector<std::unique_ptr<DeviceBridge>> bridges_;
    std::unique_ptr<QSocketNotifier> signals_;
    int signalFd_ = -1;
    bool stopped_ = false;
};
