/*
 * Checks names for control characters and rewrites arbitrary text as one printable line. Both
 * walks step through the text one UTF-8 sequence at a time with SequenceLength, and move on by a
 * single byte where it finds none. They differ on such bytes: the name check passes over them, the
 * escaping writes them in hex.
 */
#include "common/text/ControlCharacters.h"

#include <cstdio>

namespace {

// The length of the valid UTF-8 sequence at the start of `s`, 0 when it is none.
std::size_t SequenceLength(std::string_view s) {
    // `s` must not be empty; both callers stop at the end of their text.
    const auto lead = static_cast<unsigned char>(s[0]);
    // 0x80 to 0xBF can't start a character, 0xC0 and 0xC1 could only start overlong forms, and
    // from 0xF5 on the value would exceed U+10FFFF.
    const std::size_t length = lead < 0x80   ? 1
                               : lead < 0xC2 ? 0
                               : lead < 0xE0 ? 2
                               : lead < 0xF0 ? 3
                               : lead < 0xF5 ? 4
                                             : 0;
    if (length == 0 || length > s.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if ((static_cast<unsigned char>(s[k]) & 0xC0) != 0x80) {
            return 0;
        }
    }
    return length;
}

bool IsC0OrDel(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}

// U+0080 to U+009F, encoded as 0xC2 0x80-0x9F.
bool IsC1(std::string_view sequence) {
    // SequenceLength has already made sure that the second byte is at least 0x80, so only the
    // upper bound is tested.
    return sequence.size() == 2 && static_cast<unsigned char>(sequence[0]) == 0xC2 &&
           static_cast<unsigned char>(sequence[1]) < 0xA0;
}

std::string Hex(const char* format, unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

bool IsSafeName(std::string_view utf8) {
    for (std::size_t i = 0; i < utf8.size();) {
        const std::size_t length = SequenceLength(utf8.substr(i));
        if (length == 0) {
            ++i;  // not UTF-8: each front end has its own rule for such bytes
            continue;
        }
        if ((length == 1 && IsC0OrDel(static_cast<unsigned char>(utf8[i]))) ||
            IsC1(utf8.substr(i, length))) {
            return false;
        }
        i += length;
    }
    return true;
}

std::string EscapeControls(std::string_view text, std::size_t limit) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = SequenceLength(text.substr(i));
        const auto c = static_cast<unsigned char>(text[i]);
        std::string piece;
        if (length == 0) {
            piece = Hex("\\x%02x", c);
        } else if (IsC1(text.substr(i, length))) {
            // After the lead 0xC2 the second byte equals the code point: 0xC2 0x85 is U+0085.
            piece = Hex("\\u%04x", static_cast<unsigned char>(text[i + 1]));
        } else if (length > 1) {
            piece = std::string(text.substr(i, length));
        } else if (c == '\n') {
            piece = "\\n";
        } else if (c == '\r') {
            piece = "\\r";
        } else if (c == '\t') {
            piece = "\\t";
        } else if (c == '\\') {
            // Doubled, so that a backslash followed by n in the text can't be mistaken for an
            // escaped line feed.
            piece = "\\\\";
        } else if (IsC0OrDel(c)) {
            piece = Hex("\\x%02x", c);
        } else {
            piece = std::string(1, static_cast<char>(c));
        }
        // Tested before appending, so an escape is never split. With limit 5, "abcd" and a line
        // feed would need 6 bytes, so the result is "abcd" plus the note; the note itself comes on
        // top of the limit.
        if (out.size() + piece.size() > limit) {
            return out + "... (" + std::to_string(text.size()) + " bytes)";
        }
        out += piece;
        i += length == 0 ? 1 : length;
    }
    return out;
}
