#pragma once

#include <cstddef>
#include <string>
#include <vector>

// How a firmware campaign over many units ends for each of them.
enum class UnitResult {
    Pending,     // not started yet
    Running,     // started, not ended
    Succeeded,   // the device confirmed the whole file
    Failed,      // started and did not end with the whole file
    Skipped,     // its model does not take the file: nothing was sent
    NotStarted,  // the rollout stopped before its turn
};

// The report's word for a result: "ok", "failed", "skipped", "not started" (and "pending",
// "running" while the campaign runs).
const char* UnitResultText(UnitResult result);

struct RolloutRules {
    std::size_t parallel = 0;     // units at once; 0: all of them
    std::size_t canary = 0;       // units that go first, alone; the rest only if all succeed
    std::size_t maxFailures = 0;  // no unit starts once this many failed; 0: no limit
};

// Which unit starts when, in the order given: at most `parallel` at a time, the canary units
// first and the rest only once every canary unit succeeded, and no new start once `maxFailures`
// units failed. A stopped rollout (canary, failure cap, interrupt) lets the running units end and
// marks the ones still waiting as not started, with the reason.
class Rollout {
public:
    // `names` of the units, in the order they go, for the stop reasons ("COM3").
    Rollout(std::vector<std::string> names, RolloutRules rules);

    // The units to start now; they count as running from here on.
    std::vector<std::size_t> NextStarts();
    // A running unit ended: Succeeded, Failed or Skipped.
    void Ended(std::size_t unit, UnitResult result);
    // No unit starts any more (Ctrl-C); the running ones end on their own.
    void Stop(const std::string& reason);

    // Nothing runs and nothing will start.
    bool Finished() const;
    UnitResult ResultOf(std::size_t unit) const { return results_[unit]; }
    std::size_t Count(UnitResult result) const;
    // Why units were left out; empty while nothing stopped the rollout.
    const std::string& StopReason() const { return stopReason_; }

private:
    bool CanaryOpen() const;  // every canary unit ended
    std::size_t Running() const { return Count(UnitResult::Running); }

    std::vector<std::string> names_;
    RolloutRules rules_;
    std::vector<UnitResult> results_;
    std::string stopReason_;
};
