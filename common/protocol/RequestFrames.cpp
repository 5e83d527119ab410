/*
 * Fills a request template from kRequestRows: Format walks the template once, drawing marks and
 * values from separate cursors, and AppendHex writes each value.
 */
#include "common/protocol/RequestFrames.h"

namespace request_detail {

namespace {

// Writes the highest digit first and drops bits above the width: 0x0b36 gives "0b36" with four
// digits, "36" with two.
void AppendHex(std::string& out, unsigned value, int digits) {
    static constexpr char kDigits[] = "0123456789abcdef";
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
        out.push_back(kDigits[(value >> shift) & 0xFU]);
    }
}

}  // namespace

std::string Format(const RequestRow& row, std::initializer_list<unsigned> values) {
    std::string out;
    out.reserve(row.format.size() + values.size() * 2);
    auto mark = row.marks.begin();
    auto value = values.begin();
    const std::string_view f = row.format;
    for (std::size_t i = 0; i < f.size(); ++i) {
        if (f[i] != '%' || i + 1 >= f.size()) {
            out.push_back(f[i]);
        } else if (f[i + 1] == 'c') {
            out.push_back(mark != row.marks.end() ? *mark++ : '?');
            ++i;
        } else {
            // "%02x" or "%04x": the width digit follows the "0".
            const int digits = (i + 2 < f.size()) ? f[i + 2] - '0' : 2;
            AppendHex(out, value != values.end() ? *value++ : 0U, digits);
            // With the loop's own step this passes the four characters of "%02x".
            i += 3;
        }
    }
    return out;
}

}  // namespace request_detail
