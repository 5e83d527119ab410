/*
 * Counts sent lines and turns them into a rate, a time left or a silence. LineSent feeds the
 * current second, and Tick moves that count into a ring of five seconds. Text takes its rate from
 * the ring, while Summary averages over the whole transfer.
 */
#include "common/firmware/TransferFigures.h"

#include <algorithm>
#include <cstdio>

void TransferFigures::Start(std::uint32_t lineCount) {
    *this = TransferFigures(failAfter_);
    lineCount_ = lineCount;
}

void TransferFigures::LineSent(std::uint32_t line) {
    // The position follows the last index, even backwards, while a line sent twice counts twice in
    // the total.
    position_ = line;
    ++linesSent_;
    ++sentThisSecond_;
    silentSeconds_ = 0;
}

void TransferFigures::Tick() {
    // The sixth second overwrites the first, so the ring holds the latest five.
    perSecond_[seconds_ % kWindow] = sentThisSecond_;
    ++seconds_;
    if (sentThisSecond_ == 0) {
        ++silentSeconds_;
    }
    sentThisSecond_ = 0;
}

std::string TransferFigures::Text() const {
    if (seconds_ == 0) {
        return {};
    }
    char text[80];
    if (silentSeconds_ > kSilentAfter) {
        if (failAfter_) {
            std::snprintf(text, sizeof text, "device silent for %d s (fails at %d s)",
                          silentSeconds_, *failAfter_);
        } else {
            std::snprintf(text, sizeof text, "device silent for %d s", silentSeconds_);
        }
        return text;
    }
    // Before five seconds have passed only the filled slots count, or the rate would come out too
    // low.
    const std::size_t span = std::min(seconds_, kWindow);
    std::uint32_t lines = 0;
    for (std::size_t i = 0; i < span; ++i) {
        lines += perSecond_[i];
    }
    const double rate = static_cast<double>(lines) / static_cast<double>(span);
    if (rate <= 0) {
        return "0 lines/s";
    }
    const std::uint32_t left = lineCount_ > position_ ? lineCount_ - position_ : 0;
    // 2296 lines left at 574 a second give 4, shown as 0:04; adding 0.5 rounds to the nearest
    // second.
    const auto secondsLeft = static_cast<long>(static_cast<double>(left) / rate + 0.5);
    std::snprintf(text, sizeof text, "%.0f lines/s, %ld:%02ld left", rate, secondsLeft / 60,
                  secondsLeft % 60);
    return text;
}

std::string TransferFigures::Summary(int seconds) const {
    char text[80];
    if (seconds <= 0) {
        std::snprintf(text, sizeof text, "%u lines sent in under a second", linesSent_);
    } else {
        const double rate = static_cast<double>(linesSent_) / seconds;
        std::snprintf(text, sizeof text,
                      rate < 10 ? "%u lines sent, %.1f lines/s on average"
                                : "%u lines sent, %.0f lines/s on average",
                      linesSent_, rate);
    }
    return text;
}
