#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// Received characters waiting for the debug echo to write them into the log.
class DebugBuffer {
public:
    static constexpr std::size_t kCapacity = 2000;
    // A character that finds this many waiting flushes them first.
    static constexpr std::size_t kFlushAt = kCapacity - 1;

    bool Full() const { return count_ >= kFlushAt; }
    bool Empty() const { return count_ == 0; }
    std::size_t Count() const { return count_; }
    // False, and nothing stored, when full.
    bool Add(int ch);
    // The waiting characters as log text (UTF-8): "#" ends a line after it, a line feed becomes
    // carriage return and line feed, everything else stays as it came. The buffer empties.
    std::string TakeLogText();

private:
    std::array<std::uint8_t, kCapacity> bytes_{};
    std::uint16_t count_ = 0;
};
