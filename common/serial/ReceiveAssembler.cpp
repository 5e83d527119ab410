#include "common/serial/ReceiveAssembler.h"

#include <algorithm>
#include <cstring>

namespace {

// A frame's end, or the end of a line of text outside frames.
bool EndsAUnit(unsigned char byte) {
    return byte == '#' || byte == '\n';
}

}  // namespace

void ReceiveAssembler::Received(std::size_t count, Clock::time_point now) {
    count = std::min(count, kCapacity - held_);
    if (count == 0) {
        return;
    }
    if (held_ == 0) {
        firstInput_ = now;
    }
    for (std::size_t i = held_ + count; i > held_; --i) {
        if (EndsAUnit(bytes_[i - 1])) {
            ended_ = i;
            break;
        }
    }
    held_ += count;
    lastInput_ = now;
}

std::span<const unsigned char> ReceiveAssembler::Due(Clock::time_point now) const {
    if (held_ == kCapacity || now - lastInput_ >= quietGap_) {
        return Held();
    }
    return std::span(bytes_).first(ended_);
}

void ReceiveAssembler::Release(std::size_t count) {
    count = std::min(count, held_);
    std::memmove(bytes_.data(), bytes_.data() + count, held_ - count);
    held_ -= count;
    ended_ = ended_ > count ? ended_ - count : 0;
    // What stays came with the last read, or after the end just handed over.
    firstInput_ = lastInput_;
}

std::optional<ReceiveAssembler::Clock::time_point> ReceiveAssembler::CheckAt() const {
    if (held_ == 0) {
        return std::nullopt;
    }
    return std::max(lastInput_ + quietGap_, firstInput_ + frameTime_);
}
