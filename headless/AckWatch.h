#pragma once

#include <functional>
#include <memory>

#include "common/ui/TimerHost.h"

// Watches a page's acknowledge wait through its timers. A page starts its acknowledge timer
// when it waits for the device and stops it in EndWait when a reply (or its release timer)
// ends the wait; when the timer fires, the wait failed. The page's own rules decide; this only
// reads the outcome. The acknowledge period can be replaced (a command line's --timeout).
class AckWatch : public ITimerHost, public ITimerClient {
public:
    enum class Outcome { None, Waiting, Confirmed, TimedOut };

    AckWatch(int ackTimer, std::function<void()> changed);
    ~AckWatch() override;

    void Attach(ITimerClient& page) { page_ = &page; }
    void SetAckPeriod(int periodMs) { ackPeriodMs_ = periodMs; }
    Outcome Current() const { return outcome_; }

    void StartTimer(int id, int periodMs) override;
    void StopTimer(int id) override;
    void OnTimer(int id) override;

private:
    const int ackTimer_;
    std::function<void()> changed_;
    std::unique_ptr<ITimerHost> host_;
    ITimerClient* page_ = nullptr;
    int ackPeriodMs_ = 0;  // 0: the page's own period
    Outcome outcome_ = Outcome::None;
    bool firing_ = false;
};
