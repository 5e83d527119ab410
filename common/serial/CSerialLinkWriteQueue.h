#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

// The texts handed to the serial driver, kept in order until the monitor has written them. Room
// for a fixed number of texts, each at most `textSize` bytes with its terminator, allocated once
// when a port is opened; nothing is allocated per text, and a text that does not fit is refused,
// never cut or dropped.
class CSerialLinkWriteQueue {
public:
    enum class Result { Queued, TooLong, Full };

    // Empties the queue and makes room for `texts` texts of up to `textSize` bytes.
    void Reset(std::size_t texts, std::size_t textSize);
    Result Push(std::string_view text);
    bool Empty() const { return count_ == 0; }
    std::size_t Size() const { return count_; }
    // The largest text with its terminator.
    std::size_t TextSize() const { return textSize_; }
    // The oldest text; it stays valid and unchanged until Pop(), whatever is pushed meanwhile.
    std::string_view Front() const;
    void Pop();

private:
    std::unique_ptr<char[]> storage_;
    std::unique_ptr<std::size_t[]> lengths_;
    std::size_t slots_ = 0;
    std::size_t textSize_ = 0;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
};
