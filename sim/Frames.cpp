/*
 * Turns bytes into one-line text: FormatFrame builds the device's hexadecimal frames, Printable
 * escapes raw input for the trace.
 */
#include "sim/Frames.h"

#include <cstdio>

std::string FormatFrame(const Bytes& bytes) {
    std::string out = "@ ";
    // Three characters per byte plus "@ " and "#": two bytes make 9.
    out.reserve(3 * bytes.size() + 3);
    char pair[4];
    for (std::uint8_t b : bytes) {
        std::snprintf(pair, sizeof pair, "%02x ", b);
        out += pair;
    }
    out += '#';
    return out;
}

std::string Printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    char esc[8];
    for (char c : text) {
        // Unsigned, because a negative char would pass for a control code and print as more than
        // two digits.
        const auto u = static_cast<unsigned char>(c);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (u < 0x20 || u >= 0x7f) {
            std::snprintf(esc, sizeof esc, "\\x%02x", u);
            out += esc;
        } else {
            out += c;
        }
    }
    return out;
}
