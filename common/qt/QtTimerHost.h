#pragma once

#include <QObject>
#include <QTimer>
#include <map>
#include <memory>

#include "common/ui/TimerHost.h"

// The per-window timers of one page or dialog, on Qt timers. Precise timers keep the periods the
// device protocol counts on (a coarse timer may drift by 5 %).
class QtTimerHost : public QObject, public ITimerHost {
    Q_OBJECT
public:
    explicit QtTimerHost(ITimerClient& client, QObject* parent = nullptr);

    void StartTimer(int id, int periodMs) override;
    void StopTimer(int id) override;

    bool IsRunning(int id) const;

private:
    ITimerClient& client_;
    std::map<int, std::unique_ptr<QTimer>> timers_;
};
