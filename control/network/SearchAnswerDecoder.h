#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// Decodes the answers to the search broadcast, one datagram at a time, apart from the main frame
// parser. An open frame carries over into the next datagram; only the first complete frame of a
// datagram counts, and only the first 201 characters are looked at.
class SearchAnswerDecoder {
public:
    static constexpr std::size_t kScanLimit = 201;
    static constexpr std::size_t kCapacity = 100;

    // True when the datagram completed a frame; Bytes() then holds its bytes, zero beyond them.
    bool Decode(std::string_view datagram);
    const std::array<std::uint8_t, kCapacity>& Bytes() const { return bytes_; }

private:
    enum class State { None, Inside, Complete };
    void Restart();

    State state_ = State::None;
    std::array<std::uint8_t, kCapacity> bytes_{};
    std::size_t count_ = 0;
    bool halfPending_ = false;
};
