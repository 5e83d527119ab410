#include "common/protocol/FrameParser.h"

#include <algorithm>
#include <utility>

#include "common/text/Hex.h"

FrameParser::FrameParser(Dispatch dispatch) : dispatch_(std::move(dispatch)) {}

void FrameParser::Clear() {
    std::fill_n(replyBuf_.begin(), touched_, 0);
    touched_ = 0;
}

FrameParser::State FrameParser::CurrentState() const {
    return state_;
}

void FrameParser::FeedChar(int ch) {
    if (ch == '@') {
        // A restarted frame must not inherit the bytes of the one it abandons.
        Clear();
        byteIndex_ = 0;
        halfPending_ = false;
        state_ = State::Collecting;
        return;
    }
    if (ch == '#') {
        if (state_ != State::Collecting) {
            return;
        }
        state_ = State::Complete;
        if (dispatch_) {
            dispatch_(replyBuf_);
        }
        // A modal box inside the dispatch runs the event loop, which may already have fed the
        // start of the next frame; that frame is kept.
        if (state_ == State::Complete) {
            Clear();
            state_ = State::Idle;
        }
        return;
    }
    if (state_ != State::Collecting) {
        return;
    }
    const int v = HexDigitValue(ch);
    // Pairs beyond the last entry are dropped; nothing the device sends is that long.
    if (v < 0 || byteIndex_ >= replyBuf_.size()) {
        return;
    }
    if (!halfPending_) {
        replyBuf_[byteIndex_] = v * 16;
        halfPending_ = true;
        touched_ = std::max(touched_, byteIndex_ + 1);
    } else {
        replyBuf_[byteIndex_] |= v;
        halfPending_ = false;
        ++byteIndex_;
    }
}
