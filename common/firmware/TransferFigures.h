#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

// The figures beside a transfer's percentage, from the device's line requests and the
// transfer's one-second clock: lines per second and the time left, or, when the device has not
// asked for a line for more than two seconds, how long it has been silent (and after how many
// seconds the transfer fails, where it does). At the end, the total and the average rate.
class TransferFigures {
public:
    // `failAfterSeconds`: the silence that ends the transfer; none where nothing ends it.
    explicit TransferFigures(std::optional<int> failAfterSeconds) : failAfter_(failAfterSeconds) {}

    void Start(std::uint32_t lineCount);
    // A line went to the device; `line` is its index.
    void LineSent(std::uint32_t line);
    // One second of the transfer's clock.
    void Tick();

    // "574 lines/s, 0:04 left", "device silent for 3 s (fails at 16 s)", or empty before the
    // first second has passed.
    std::string Text() const;
    // "2870 lines sent, 574 lines/s on average" for a transfer that took `seconds`.
    std::string Summary(int seconds) const;

private:
    static constexpr std::size_t kWindow = 5;  // seconds the rate is taken over
    static constexpr int kSilentAfter = 2;

    std::optional<int> failAfter_;
    std::uint32_t lineCount_ = 0;
    std::uint32_t position_ = 0;
    std::uint32_t linesSent_ = 0;
    std::uint32_t sentThisSecond_ = 0;
    std::array<std::uint32_t, kWindow> perSecond_{};
    std::size_t seconds_ = 0;
    int silentSeconds_ = 0;
};
