#pragma once

#include <cstddef>
#include <string>
#include <vector>

// One served line: the request's size, the line's size, and the peer's turnaround from the
// request's last byte leaving to the line's last byte arriving.
struct LineSample {
    std::size_t requestBytes = 0;
    std::size_t lineBytes = 0;
    double turnaroundSeconds = 0;
};

struct TransferFigures {
    double linesPerSecond = 0;
    double medianTurnaround = 0;  // seconds
    double p99Turnaround = 0;
    double projectedSeconds = 0;  // paced request + turnaround + the line's own wire time
    double lineLimitSeconds = 0;  // what the wire alone needs: request plus line bytes
};

// Figures of a transfer that took `elapsedSeconds`, for a serial line of `baud` (10 bits a byte).
TransferFigures ComputeFigures(const std::vector<LineSample>& samples, double elapsedSeconds,
                               unsigned baud);
std::string FormatFigures(const TransferFigures& f, unsigned baud);
