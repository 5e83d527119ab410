#pragma once
// Where the bytes a device sends are cut into hand-offs to the user-interface thread. The serial
// monitor reads into this buffer as the bytes arrive and hands over only what is due: everything
// up to the last frame end ("#") or line end, so that a frame or a line of the device's own text
// costs the user-interface thread one wake-up rather than one per byte. What follows the last
// such end (a frame the device has not finished, text without a line end) becomes due once the
// line has been quiet for the given gap, so nothing waits on a device that stopped mid-frame, or
// when the buffer is full. The bytes themselves are kept as they came, in order.
#include <array>
#include <chrono>
#include <cstddef>
#include <optional>
#include <span>

class ReceiveAssembler {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kCapacity = 4096;

    explicit ReceiveAssembler(Clock::duration quietGap) : quietGap_(quietGap) {}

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
    // When the bytes held become due if nothing more arrives; none when nothing is held.
    std::optional<Clock::time_point> Deadline() const;

private:
    const Clock::duration quietGap_;
    std::array<unsigned char, kCapacity> bytes_{};
    std::size_t held_ = 0;
    std::size_t ended_ = 0;  // bytes up to and with the last frame or line end held
    Clock::time_point lastInput_{};
};
