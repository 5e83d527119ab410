#pragma once

#include <cstdint>
#include <string>

// The progress of a firmware transfer as the operator sees it: "45% Line:1300". The share is
// shown line × 100 ÷ line count, the product taken as a 32-bit unsigned number and the division
// done in double precision, truncated. A file without a complete line has nothing left to send,
// so it reads as done rather than as a division by zero.
long ProgressPercent(std::int32_t shownLine, std::uint32_t lineCount);
std::string ProgressText(std::int32_t shownLine, std::uint32_t lineCount);
