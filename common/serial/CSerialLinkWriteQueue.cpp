/*
 * A ring of equal slots in one block: Push copies a text in behind the newest, Front shows the
 * oldest in place, Pop frees its slot. Until the first Reset the text size is 0, so Push answers
 * TooLong.
 */
#include "common/serial/CSerialLinkWriteQueue.h"

#include <cstring>

void CSerialLinkWriteQueue::Reset(std::size_t texts, std::size_t textSize) {
    storage_ = std::make_unique<char[]>(texts * textSize);
    lengths_ = std::make_unique<std::size_t[]>(texts);
    slots_ = texts;
    textSize_ = textSize;
    head_ = 0;
    count_ = 0;
}

CSerialLinkWriteQueue::Result CSerialLinkWriteQueue::Push(std::string_view text) {
    // The terminator counts, as it did for the one text a buffer of this size used to hold.
    if (text.size() + 1 > textSize_) {
        return Result::TooLong;
    }
    if (count_ == slots_) {
        return Result::Full;
    }
    // With 32 slots, head_ 30 and count_ 3, the text goes to slot 33 % 32 = 1.
    const std::size_t slot = (head_ + count_) % slots_;
    std::memcpy(storage_.get() + slot * textSize_, text.data(), text.size());
    lengths_[slot] = text.size();
    ++count_;
    return Result::Queued;
}

std::string_view CSerialLinkWriteQueue::Front() const {
    return count_ == 0 ? std::string_view()
                       : std::string_view(storage_.get() + head_ * textSize_, lengths_[head_]);
}

void CSerialLinkWriteQueue::Pop() {
    if (count_ != 0) {
        head_ = (head_ + 1) % slots_;
        --count_;
    }
}
