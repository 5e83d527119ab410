#include "daemon/hub/CommandSeconds.h"

// From a route over loopback (milliseconds) to a restart that waits for the device to come
// back (several reply waits of 8 s).
CommandSeconds::CommandSeconds()
    : buckets_{0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10, 30},
      counts_(buckets_.size(), 0) {}

void CommandSeconds::Add(double seconds) {
    for (std::size_t k = 0; k < buckets_.size(); ++k) {
        if (seconds <= buckets_[k]) {
            ++counts_[k];
        }
    }
    sum_ += seconds;
    ++count_;
}
