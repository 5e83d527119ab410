/*
 * Converts between UTF-8 and Latin-1, whose byte values equal the code points U+0000 to U+00FF.
 * Neither direction fails: what can't be expressed in Latin-1 turns into question marks.
 */
#include "common/text/Latin1.h"

namespace latin1 {

std::string FromUtf8(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        std::size_t length = 1;
        char32_t cp = lead;
        if (lead >= 0x80) {
            length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
            if (length == 0 || i + length > utf8.size()) {
                out.push_back('?');
                ++i;
                continue;
            }
            // The mask keeps the lead byte's payload: five bits for length 2, four for 3, three
            // for 4. 0xC3 0xA9 gives 3, then (3 << 6) | 0x29 = 0xE9.
            cp = lead & (0x3F >> (length - 1));
            bool valid = true;
            for (std::size_t k = 1; k < length; ++k) {
                const auto cont = static_cast<unsigned char>(utf8[i + k]);
                valid = valid && (cont & 0xC0) == 0x80;
                cp = (cp << 6) | (cont & 0x3F);
            }
            if (!valid) {
                out.push_back('?');
                // Only the lead is skipped, so an ordinary character after it survives: 0xC3
                // followed by "A" becomes "?A".
                ++i;
                continue;
            }
        }
        out.push_back(cp <= 0xFF ? static_cast<char>(cp) : '?');
        i += length;
    }
    return out;
}

std::string ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out.push_back(c);
        } else {
            // The reverse split: 0xE9 becomes 0xC3 0xA9.
            out.push_back(static_cast<char>(0xC0 | (b >> 6)));
            out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
        }
    }
    return out;
}

}  // namespace latin1
