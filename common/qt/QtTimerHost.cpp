/*
 * Keeps one Qt timer per id, made when that id is first started and reused after a stop, and
 * passes each timeout on to the client with its id.
 */
#include "common/qt/QtTimerHost.h"

QtTimerHost::QtTimerHost(ITimerClient& client, QObject* parent)
    : QObject(parent), client_(client) {}

void QtTimerHost::StartTimer(int id, int periodMs) {
    auto& timer = timers_[id];
    if (!timer) {
        timer = std::make_unique<QTimer>();
        timer->setTimerType(Qt::PreciseTimer);
        connect(timer.get(), &QTimer::timeout, this, [this, id] { client_.OnTimer(id); });
    }
    // Starting a timer that is already running restarts it with the new period.
    timer->start(periodMs);
}

void QtTimerHost::StopTimer(int id) {
    if (const auto it = timers_.find(id); it != timers_.end()) {
        it->second->stop();
    }
}

bool QtTimerHost::IsRunning(int id) const {
    const auto it = timers_.find(id);
    return it != timers_.end() && it->second->isActive();
}
