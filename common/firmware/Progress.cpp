/*
 * Works out the truncated percentage of a transfer and the text around it.
 */
#include "common/firmware/Progress.h"

long ProgressPercent(std::int32_t shownLine, std::uint32_t lineCount) {
    if (lineCount == 0) {
        return 100;
    }
    // 1300 of 2889 lines: 130000 / 2889 is 44.99, which the cast to long cuts to 44.
    const auto scaled = static_cast<std::uint32_t>(shownLine) * 100U;
    return static_cast<long>(static_cast<double>(scaled) / lineCount);
}

std::string ProgressText(std::int32_t shownLine, std::uint32_t lineCount) {
    return std::to_string(ProgressPercent(shownLine, lineCount)) +
           "% Line:" + std::to_string(shownLine);
}
