#pragma once

#include <array>
#include <string>
#include <string_view>

// The byte sequences that the firmware build places in every image, written as the upper-case
// hexadecimal digit pairs in which they appear in the image's Intel HEX text: two of six bytes
// and one of four, so that together they fill exactly one 16-byte data record. They are this
// project's choice; a firmware build that places others needs them in the setting
// (common/qt/FirmwareSignatureSetting.h), or the loader refuses its files as no firmware.
using FirmwareSignatures = std::array<std::string, 3>;

inline constexpr std::array<std::string_view, 3> kDefaultFirmwareSignatures = {
    "4C554D415258",  // six bytes
    "B007FEED5AA5",  // six bytes
    "C0DE2870",      // four bytes
};

FirmwareSignatures DefaultFirmwareSignatures();

// Empty when `signatures` can stand in for the defaults: upper-case hexadecimal digit pairs of
// six, six and four bytes. Otherwise what is wrong with them.
std::string SignatureProblem(const FirmwareSignatures& signatures);
