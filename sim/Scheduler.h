#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>

using Clock = std::chrono::steady_clock;

// Work due at a point in time, run by the program's one poll loop.
class Scheduler {
public:
    using Task = std::function<void()>;
    using Id = std::uint64_t;

    Id After(std::chrono::milliseconds delay, Task task) {
        return At(Clock::now() + delay, std::move(task));
    }
    Id At(Clock::time_point when, Task task);
    void Cancel(Id id);  // unknown or finished ids are ignored
    std::optional<Clock::time_point> NextDue() const;
    void RunDue(Clock::time_point now);

private:
    std::map<std::pair<Clock::time_point, Id>, Task> tasks_;
    std::map<Id, Clock::time_point> due_;
    Id nextId_ = 1;
};
