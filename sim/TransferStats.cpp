/*
 * Turns the samples of a transfer into throughput, turnaround percentiles and a projection for a
 * serial line of the given speed, then formats them. The rate uses the measured time, while the
 * projection is summed from wire time and turnaround.
 */
#include "sim/TransferStats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Nearest-rank percentile of sorted values.
double Percentile(const std::vector<double>& sorted, double p) {
    if (sorted.empty()) {
        return 0;
    }
    // With five values, p = 50 gives ceil(2.5) = 3, the third value, and p = 99 gives ceil(4.95) =
    // 5, the last. The clamp keeps rank 0 from indexing before the start.
    const auto rank =
        static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(sorted.size())));
    return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

}  // namespace

TransferFigures ComputeFigures(const std::vector<LineSample>& samples, double elapsedSeconds,
                               unsigned baud) {
    TransferFigures f;
    const double byteTime = 10.0 / baud;
    std::vector<double> turnarounds;
    turnarounds.reserve(samples.size());
    for (const LineSample& s : samples) {
        turnarounds.push_back(s.turnaroundSeconds);
        // At 9600 baud a 20-byte request and a 76-byte line take 96 * 10 / 9600 = 0.1 s.
        const double wire = static_cast<double>(s.requestBytes + s.lineBytes) * byteTime;
        f.lineLimitSeconds += wire;
        f.projectedSeconds += wire + s.turnaroundSeconds;
    }
    std::sort(turnarounds.begin(), turnarounds.end());
    f.medianTurnaround = Percentile(turnarounds, 50);
    f.p99Turnaround = Percentile(turnarounds, 99);
    // Without a positive elapsed time the rate stays 0 instead of dividing by zero.
    if (elapsedSeconds > 0) {
        f.linesPerSecond = static_cast<double>(samples.size()) / elapsedSeconds;
    }
    return f;
}

std::string FormatFigures(const TransferFigures& f, unsigned baud) {
    char out[400];
    std::snprintf(out, sizeof out,
                  "lines per second: %.1f\n"
                  "turnaround per line: median %.1f us, 99th percentile %.1f us\n"
                  "projected at %u baud: %.3f s (line limit %.3f s, %.1f%% of the limit)",
                  f.linesPerSecond, f.medianTurnaround * 1e6, f.p99Turnaround * 1e6, baud,
                  f.projectedSeconds, f.lineLimitSeconds,
                  f.projectedSeconds > 0 ? 100.0 * f.lineLimitSeconds / f.projectedSeconds : 0.0);
    return out;
}
