#pragma once

#include <array>
#include <string_view>

// The byte sequences that the firmware build places in every image, written as the upper-case
// hexadecimal digit pairs in which they appear in the image's Intel HEX text. The loader, the
// substitute device and slgtool all take them from here. Together they fill exactly one 16-byte
// data record.
inline constexpr std::array<std::string_view, 3> kFirmwareSignatures = {
    "4C554D415258",  // six bytes
    "B007FEED5AA5",  // six bytes
    "C0DE2870",      // four bytes
};
