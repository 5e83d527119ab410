/*
 * Slows repeated failed logins by address. Failed counts them, DelayMs turns the count into the
 * wait still left, and Succeeded forgets the address; a long enough pause without failures clears
 * the count too.
 */
#include <algorithm>

#include "daemon/users/Users.h"

namespace {

// Enough doublings to pass any sensible ceiling; the count stops there so that it never
// overflows the shift.
constexpr int kMaxDoublings = 30;

}  // namespace

bool LoginThrottle::Quiet(const Failures& failures, std::int64_t nowMs) const {
    return nowMs - failures.lastMs >= limits_.forgetMs;
}

std::int64_t LoginThrottle::DelayMs(const std::string& address, std::int64_t nowMs) const {
    const auto found = failures_.find(address);
    if (found == failures_.end() || Quiet(found->second, nowMs)) {
        return 0;
    }
    const int doublings = found->second.count - limits_.freeFailures;
    if (doublings < 0) {
        return 0;
    }
    // With freeFailures 3 and firstDelayMs 1000, the third failure gives 1000 ms, the fourth 2000
    // and the fifth 4000, up to maxDelayMs.
    const std::int64_t delay =
        std::min(limits_.firstDelayMs << std::min(doublings, kMaxDoublings), limits_.maxDelayMs);
    return std::max<std::int64_t>(0, found->second.lastMs + delay - nowMs);
}

void LoginThrottle::Failed(const std::string& address, std::int64_t nowMs) {
    // Only a new address needs room: quiet entries go first, and if none was quiet, the one whose
    // last failure is oldest.
    if (failures_.size() >= limits_.maxAddresses && failures_.count(address) == 0) {
        for (auto it = failures_.begin(); it != failures_.end();) {
            it = Quiet(it->second, nowMs) ? failures_.erase(it) : std::next(it);
        }
        if (failures_.size() >= limits_.maxAddresses) {
            failures_.erase(std::min_element(
                failures_.begin(), failures_.end(),
                [](const auto& a, const auto& b) { return a.second.lastMs < b.second.lastMs; }));
        }
    }
    Failures& failures = failures_[address];
    // Must run before lastMs is renewed, or an old count would never look quiet.
    if (Quiet(failures, nowMs)) {
        failures.count = 0;
    }
    failures.count = std::min(failures.count + 1, limits_.freeFailures + kMaxDoublings);
    failures.lastMs = nowMs;
}

void LoginThrottle::Succeeded(const std::string& address) {
    failures_.erase(address);
}
