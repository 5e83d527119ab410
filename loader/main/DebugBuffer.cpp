/*
 * Holds received bytes in a fixed array until they are taken together as log text.
 */
#include "loader/main/DebugBuffer.h"

#include <string_view>

#include "common/text/Latin1.h"

bool DebugBuffer::Add(int ch) {
    // Stops at 1999 waiting, one short of the array.
    if (Full()) {
        return false;
    }
    bytes_[count_++] = static_cast<std::uint8_t>(ch);
    return true;
}

std::string DebugBuffer::TakeLogText() {
    std::string raw;
    raw.reserve(count_ + count_ / 8 + 2);
    for (std::size_t i = 0; i < count_; ++i) {
        const char c = static_cast<char>(bytes_[i]);
        // "#" followed by a line feed gives two line ends.
        if (c == '#') {
            raw += "#\r\n";
        } else if (c == '\n') {
            raw += "\r\n";
        } else {
            raw += c;
        }
    }
    count_ = 0;
    // The device speaks Latin-1; the log holds UTF-8.
    return latin1::ToUtf8(raw);
}
