#pragma once

#include <algorithm>

// The pause before the next attempt at something that failed (a device that does not answer, a
// broker that cannot be reached): 1 s, doubled after every failure up to 30 s, and back to 1 s
// after a success.
class RetryPause {
public:
    static constexpr int kFirstMs = 1000;
    static constexpr int kLongestMs = 30000;

    // The pause to wait now; the next one is longer.
    int Next() {
        const int pause = pauseMs_;
        pauseMs_ = std::min(pauseMs_ * 2, kLongestMs);
        return pause;
    }
    void Reset() { pauseMs_ = kFirstMs; }

private:
    int pauseMs_ = kFirstMs;
};
