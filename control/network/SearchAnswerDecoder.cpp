/*
 * Scans a datagram for a frame between '@' and '#' and packs its hex digits into bytes, two to a
 * byte. state_ lasts from one call to the next.
 */
#include "control/network/SearchAnswerDecoder.h"

#include <algorithm>

#include "common/text/Hex.h"

void SearchAnswerDecoder::Restart() {
    bytes_.fill(0);
    count_ = 0;
    halfPending_ = false;
}

bool SearchAnswerDecoder::Decode(std::string_view datagram) {
    Restart();
    for (const char ch : datagram.substr(0, std::min(datagram.size(), kScanLimit))) {
        if (ch == '@') {
            // An '@' inside an open frame starts it afresh.
            state_ = State::Inside;
            Restart();
        } else if (state_ != State::Inside) {
            continue;
        } else if (ch == '#') {
            state_ = State::Complete;
            break;
        } else if (const int value = HexDigitValue(ch); value >= 0 && count_ < bytes_.size()) {
            // A frame longer than the buffer keeps its first bytes; the rest cannot matter here.
            if (!halfPending_) {
                // The high digit comes first: '3' gives 0x30, then 'f' makes it 0x3f. Other
                // characters are skipped, even between two digits.
                bytes_[count_] = static_cast<std::uint8_t>(value << 4);
                halfPending_ = true;
            } else {
                bytes_[count_] = static_cast<std::uint8_t>(bytes_[count_] | value);
                halfPending_ = false;
                ++count_;
            }
        }
    }
    if (state_ != State::Complete) {
        return false;
    }
    // The next datagram needs its own '@'.
    state_ = State::None;
    return true;
}
