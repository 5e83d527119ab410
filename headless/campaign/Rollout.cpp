/*
 * Decides which units of a campaign start and when, from the one result per unit kept in results_.
 * The caller alternates NextStarts, which turns Pending into Running, with Ended, which stores the
 * outcome and may stop the rollout. A stop turns what is still Pending into NotStarted, so
 * Finished becomes true as soon as the running units have ended.
 */
#include "headless/campaign/Rollout.h"

#include <algorithm>

const char* UnitResultText(UnitResult result) {
    switch (result) {
        case UnitResult::Pending:
            return "pending";
        case UnitResult::Running:
            return "running";
        case UnitResult::Succeeded:
            return "ok";
        case UnitResult::Failed:
            return "failed";
        case UnitResult::Skipped:
            return "skipped";
        case UnitResult::NotStarted:
            return "not started";
    }
    return "?";
}

Rollout::Rollout(std::vector<std::string> names, RolloutRules rules)
    : names_(std::move(names)), rules_(rules), results_(names_.size(), UnitResult::Pending) {
    // Keeps the canary range inside results_: 5 canaries for 3 units become 3.
    rules_.canary = std::min(rules_.canary, names_.size());
}

std::vector<std::size_t> Rollout::NextStarts() {
    std::vector<std::size_t> starts;
    if (!stopReason_.empty()) {
        return starts;
    }
    const std::size_t parallel = rules_.parallel == 0 ? results_.size() : rules_.parallel;
    // While the canary units run, nothing else starts.
    const std::size_t open = CanaryOpen() ? results_.size() : rules_.canary;
    std::size_t running = Running();
    // With 10 units, canary 2 and parallel 4, the first call returns units 0 and 1; once both
    // succeeded, the next returns 2 to 5.
    for (std::size_t i = 0; i < open && running < parallel; ++i) {
        if (results_[i] == UnitResult::Pending) {
            results_[i] = UnitResult::Running;
            starts.push_back(i);
            ++running;
        }
    }
    return starts;
}

void Rollout::Ended(std::size_t unit, UnitResult result) {
    // A second end for the same unit is ignored, so its first result stands.
    if (unit >= results_.size() || results_[unit] != UnitResult::Running) {
        return;
    }
    results_[unit] = result;
    if (!stopReason_.empty()) {
        return;
    }
    const std::size_t failed = Count(UnitResult::Failed);
    // A skipped canary stops the rollout too, while the failure cap below counts only Failed.
    if (unit < rules_.canary && result != UnitResult::Succeeded) {
        Stop("the canary unit " + names_[unit] + " did not succeed");
    } else if (rules_.maxFailures != 0 && failed >= rules_.maxFailures) {
        Stop(std::to_string(failed) + (failed == 1 ? " unit" : " units") +
             " failed (--max-failures " + std::to_string(rules_.maxFailures) + ")");
    }
}

void Rollout::Stop(const std::string& reason) {
    if (stopReason_.empty()) {
        stopReason_ = reason;
    }
    std::replace(results_.begin(), results_.end(), UnitResult::Pending, UnitResult::NotStarted);
}

bool Rollout::Finished() const {
    return Count(UnitResult::Running) == 0 && Count(UnitResult::Pending) == 0;
}

std::size_t Rollout::Count(UnitResult result) const {
    return static_cast<std::size_t>(std::count(results_.begin(), results_.end(), result));
}

// With no canary units the range is empty and the answer is true, so all units are open at once.
bool Rollout::CanaryOpen() const {
    return std::all_of(results_.begin(), results_.begin() + static_cast<long>(rules_.canary),
                       [](UnitResult r) { return r == UnitResult::Succeeded; });
}
