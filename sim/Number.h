#pragma once

#include <charconv>
#include <optional>
#include <string_view>

// A whole number within [lo, hi] that fills all of `text`: decimal, or hexadecimal when `base` is
// 16 or the text starts with "0x". Options, console commands and fault values all read this way.
inline std::optional<unsigned long> WholeNumber(std::string_view text, unsigned long lo,
                                                unsigned long hi, int base = 10) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    unsigned long v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, base);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size() || v < lo || v > hi) {
        return std::nullopt;
    }
    return v;
}
