#pragma once

#include <cstdint>
#include <vector>

// How long commands took, as a Prometheus histogram keeps it: a count per upper bound
// (cumulative: each counts every command at or below its bound), the sum and the count.
class CommandSeconds {
public:
    CommandSeconds();
    void Add(double seconds);

    const std::vector<double>& Buckets() const { return buckets_; }
    const std::vector<std::uint64_t>& Counts() const { return counts_; }
    double Sum() const { return sum_; }
    std::uint64_t Count() const { return count_; }

private:
    std::vector<double> buckets_;
    std::vector<std::uint64_t> counts_;
    double sum_ = 0;
    std::uint64_t count_ = 0;
};
