#pragma once

#include <array>
#include <cstddef>
#include <functional>

// Decoded bytes of one received frame: entry 0 is the reply code, then b1, b2, ...
// All entries are 0 at start, at every "@" and after every dispatch.
using ReplyBuffer = std::array<int, 500>;

// Byte-at-a-time receiver of "@ ... #" frames. "@" (re)starts a frame, "#" completes it, every
// pair of hexadecimal digits in between is one byte, anything else is skipped.
class FrameParser {
public:
    enum class State { Idle, Collecting, Complete };
    using Dispatch = std::function<void(const ReplyBuffer& replyBuf)>;

    // `dispatch` runs inside FeedChar for every complete frame; the buffer is cleared after it.
    // It may feed characters itself (a modal box runs the event loop): a frame begun there is
    // kept, and its "@" reuses the buffer.
    explicit FrameParser(Dispatch dispatch);

    void FeedChar(int ch);
    State CurrentState() const;

private:
    void Clear();

    Dispatch dispatch_;
    State state_ = State::Idle;
    std::size_t byteIndex_ = 0;
    bool halfPending_ = false;
    // One past the highest entry written since the last clear, so clearing stays cheap.
    std::size_t touched_ = 0;
    ReplyBuffer replyBuf_{};
};
