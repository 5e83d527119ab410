#pragma once
// Where the bytes a device sends are cut into hand-offs to the user-interface thread. The serial
// monitor reads into this buffer as the bytes arrive and hands over only what is due: everything
// up to the last frame end ("#") or line end, so that a frame or a line of the device's own text
// costs the user-interface thread one wake-up rather than one per byte. What follows the last
// such end (a frame the device has not finished, text without a line end) becomes due once the
// line has been quiet for kQuietCharacters character times, so that nothing waits on a device
// that stopped mid-frame, or when the buffer is full. The bytes are kept as they came, in order.
#include <array>
#include <chrono>
#include <cstddef>
#include <optional>
#include <span>

class ReceiveAssembler {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kCapacity = 4096;
    // Inside a frame a device sends its bytes back to back, one character time apart, so a
    // pause of several character times means it stopped. Four is the receive time-out with which
    // UARTs hand over a FIFO that holds less than its threshold: it keeps a frame whole when the
    // far side is a little late with a byte, and holds an unfinished frame back by a third of a
    // millisecond at 115200 baud.
    static constexpr int kQuietCharacters = 4;
    // The first look at bytes held comes no sooner than this many character times after they
    // began, a little more than a line request takes, so that a frame of the usual length is
    // whole before its first look and the monitor arms one timer per frame rather than one per
    // byte.
    static constexpr int kFrameCharacters = 16;

    explicit ReceiveAssembler(Clock::duration characterTime)
        : quietGap_(kQuietCharacters * characterTime),
          frameTime_(kFrameCharacters * characterTime) {}

    // Where the next read goes: after the bytes held. Empty when the buffer is full.
    std::span<unsigned char> Room() { return std::span(bytes_).subspan(held_); }
    // `count` bytes were read into Room() at `now`.
    void Received(std::size_t count, Clock::time_point now);
    // The bytes to hand over at `now`, oldest first; empty when nothing is due yet.
    std::span<const unsigned char> Due(Clock::time_point now) const;
    // Every byte held, due or not (handed over before an error report that follows them).
    std::span<const unsigned char> Held() const { return std::span(bytes_).first(held_); }
    // The first `count` bytes held were handed over.
    void Release(std::size_t count);
    // When to look at the bytes held again if nothing more arrives: once the line has been
    // quiet, but not before a frame's time has passed since they began. None when nothing is
    // held. Bytes that arrive meanwhile only ever move it later, so a look that comes early
    // finds nothing due and asks for the next one.
    std::optional<Clock::time_point> CheckAt() const;

private:
    const Clock::duration quietGap_;
    const Clock::duration frameTime_;
    std::array<unsigned char, kCapacity> bytes_{};
    std::size_t held_ = 0;
    std::size_t ended_ = 0;           // bytes up to and with the last frame or line end held
    Clock::time_point firstInput_{};  // when the bytes held began to arrive
    Clock::time_point lastInput_{};
};
