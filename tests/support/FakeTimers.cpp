/*
 * Plays timers on a virtual clock that moves only in Advance(), from one due time to the next.
 */
#include "tests/support/FakeTimers.h"

void FakeTimerHost::StartTimer(int id, int periodMs) {
    timers_[id] = Timer{periodMs, now_ + periodMs};
}

void FakeTimerHost::StopTimer(int id) {
    timers_.erase(id);
}

int FakeTimerHost::PeriodOf(int id) const {
    const auto it = timers_.find(id);
    return it == timers_.end() ? 0 : it->second.period;
}

void FakeTimerHost::Advance(long long ms) {
    const long long end = now_ + ms;
    for (;;) {
        int nextId = 0;
        // One past `end` stands for nothing due; on a tie the lowest id ticks first.
        long long nextDue = end + 1;
        for (const auto& [id, timer] : timers_) {
            if (timer.due < nextDue) {
                nextDue = timer.due;
                nextId = id;
            }
        }
        if (nextDue > end) {
            break;
        }
        now_ = nextDue;
        auto& timer = timers_[nextId];
        // Moved on before the tick, as the handler may stop or restart this timer.
        timer.due += timer.period > 0 ? timer.period : 1;
        if (client_ != nullptr) {
            client_->OnTimer(nextId);
        }
    }
    now_ = end;
}
