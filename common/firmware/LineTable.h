#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// The lines of a firmware file in one fixed block, allocated once for the life of the owner:
// slot n holds line n with its line feed, the rest of the slot zero. Read in text mode: a
// carriage return before a line feed is dropped, a lone carriage return is kept.
class LineTable {
public:
    static constexpr std::size_t kSlots = 16383;
    static constexpr std::size_t kSlotSize = 50;

    enum class ReadResult {
        Ok,          // the whole file is in the table
        CannotOpen,  // nothing changed; or reading failed part way, and the table is empty
        TooLarge,    // a line of 50 or more characters, or a 16383rd line feed; the table holds
                     // what was read up to there
    };

    LineTable();
    ReadResult Read(const std::string& path);

    // Number of lines that end with a line feed.
    std::uint32_t LineCount() const;
    // Slot n up to its first zero byte; for n equal to the line count, what followed the last
    // line feed. Empty for n beyond the table.
    std::string_view LineText(std::uint32_t n) const;

private:
    class Filler;

    std::unique_ptr<char[]> slots_;
    std::uint32_t lineCount_ = 0;
};
