#pragma once

#include <map>

#include "common/ui/TimerHost.h"

// Timers on a virtual clock: Advance() moves time and delivers the ticks that fall due, in time
// order, so an 8000 ms time-out takes no real time.
class FakeTimerHost : public ITimerHost {
public:
    explicit FakeTimerHost(ITimerClient* client = nullptr) : client_(client) {}
    void SetClient(ITimerClient* client) { client_ = client; }

    void StartTimer(int id, int periodMs) override;
    void StopTimer(int id) override;

    bool IsRunning(int id) const { return timers_.count(id) != 0; }
    int PeriodOf(int id) const;             // 0 when not running
    long long Now() const { return now_; }  // the virtual clock, in milliseconds

    // Moves the clock by `ms`, firing due ticks (a periodic timer fires once per period).
    void Advance(long long ms);

private:
    struct Timer {
        int period;
        long long due;
    };
    ITimerClient* client_;
    std::map<int, Timer> timers_;
    long long now_ = 0;
};
