/*
 * Keeps tasks in a map ordered by due time and id, with a second map from id to due time so that
 * Cancel can find its key.
 */
#include "sim/Scheduler.h"

Scheduler::Id Scheduler::At(Clock::time_point when, Task task) {
    const Id id = nextId_++;
    tasks_.emplace(std::make_pair(when, id), std::move(task));
    due_.emplace(id, when);
    return id;
}

void Scheduler::Cancel(Id id) {
    const auto it = due_.find(id);
    if (it != due_.end()) {
        tasks_.erase({it->second, id});
        due_.erase(it);
    }
}

std::optional<Clock::time_point> Scheduler::NextDue() const {
    if (tasks_.empty()) {
        return std::nullopt;
    }
    return tasks_.begin()->first.first;
}

void Scheduler::RunDue(Clock::time_point now) {
    // A task may schedule or cancel others, so take one at a time.
    while (!tasks_.empty() && tasks_.begin()->first.first <= now) {
        // Both entries go before the task runs, so a task cancelling its own id does nothing.
        auto node = tasks_.extract(tasks_.begin());
        due_.erase(node.key().second);
        node.mapped()();
    }
}
