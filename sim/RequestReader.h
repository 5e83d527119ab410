#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "common/protocol/FrameParser.h"
#include "sim/Scheduler.h"

// Splits what a peer sends into request frames and, while the device waits for one, unframed
// firmware lines (text up to and including a line feed). The frame's operation letter ("R",
// "T", "W"), which the common parser skips, is kept: it tells a read from a write.
class RequestReader {
public:
    using OnFrame =
        std::function<void(char letter, const ReplyBuffer& bytes, std::string_view raw)>;
    using OnLine = std::function<void(std::string_view line, Clock::time_point arrival)>;

    RequestReader(OnFrame onFrame, OnLine onLine);

    void Feed(char c, bool lineExpected, Clock::time_point arrival);

private:
    static constexpr std::size_t kMaxText = 4096;  // longer junk is cut, never stored unbounded

    OnFrame onFrame_;
    OnLine onLine_;
    FrameParser parser_;
    std::string raw_;
    std::string line_;
    bool inLine_ = false;
    char letter_ = 0;
};
