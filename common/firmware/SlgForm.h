#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/firmware/LineTable.h"

// Lines 100, 200 and 500 of an slg file (its header is line 0) hold filler records, which the
// loader re-types as extended segment address records when the device asks for them by number.
inline constexpr std::uint32_t kSlgFillerLines[] = {100, 200, 500};

constexpr bool IsSlgFillerLine(std::uint32_t line) {
    for (const std::uint32_t filler : kSlgFillerLines) {
        if (line == filler) {
            return true;
        }
    }
    return false;
}

// A filler record as the slg form makes them: a well-formed data record of sixteen bytes, each
// 0 to 253. The line feed, if any, does not matter.
bool IsFillerShaped(std::string_view text);

// The slg text, or why there is none.
struct DerivedSlg {
    std::string text;  // empty when refused
    // The first source line (counted from 0) that holds a zero byte. The table keeps a line
    // only up to its first zero byte, so such a line cannot be copied as it stands.
    std::optional<std::uint32_t> lineWithZeroByte;
};

// Derives the slg form of an Intel HEX file held in `hex`: a header line, the data records
// readdressed downwards from 0xFFE0, address and start records dropped, and the two end lines.
// A filler record goes in wherever the next line of the output would be line 100, 200 or 500 and
// input remains, so the fillers stand where the loader re-types lines whatever the source holds
// (an address record in the middle of the file included). `fillerByte` supplies the filler
// data, each value 0 to 253. Lines that are not records (fewer than five bytes) are copied as
// they are; a source with a zero byte in a line is refused.
DerivedSlg DeriveSlg(const LineTable& hex, const std::function<std::uint8_t()>& fillerByte);

// The lines among 100, 200 and 500 that lie below `lineCount` and are not filler-shaped: in an
// slg file the loader would send them re-typed, corrupting them.
std::vector<std::uint32_t> LinesNotFillers(
    const std::function<std::string_view(std::uint32_t)>& lineText, std::uint32_t lineCount);
