/*
 * Checks how LineTable cuts a file into slots of fixed size, where it stops, and what stays in the
 * table afterwards. The table of limits covers line length and line count on both sides of their
 * bounds; the other tests look at the stored text, at a second read into the same table and at a
 * path that cannot be read.
 */
#include "common/firmware/LineTable.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/TempDir.h"

namespace {

std::string Lines(std::size_t count, const std::string& line) {
    std::string text;
    text.reserve(count * line.size());
    for (std::size_t i = 0; i < count; ++i) {
        text += line;
    }
    return text;
}

// lineCount is expected after a refusal too: it then tells how many line feeds were reached before
// reading stopped.
struct ReadCase {
    const char* name;
    std::string bytes;
    LineTable::ReadResult result;
    std::uint32_t lineCount;
};

class LineTableRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(LineTableRead, GivesResultAndLineCount) {
    TempDir dir;
    LineTable table;
    EXPECT_EQ(table.Read(dir.Write("f.hex", GetParam().bytes)), GetParam().result);
    EXPECT_EQ(table.LineCount(), GetParam().lineCount);
}

// A slot takes 50 characters, line feed included: 49 and a line feed fit, a fiftieth character
// does not. The return of a CR LF pair is not counted, but one without a line feed is, so 49
// characters and a lone return are too many. Text after the last line feed is allowed even behind
// 16382 lines, and does not raise the count.
INSTANTIATE_TEST_SUITE_P(
    Limits, LineTableRead,
    ::testing::Values(
        ReadCase{"Empty", "", LineTable::ReadResult::Ok, 0},
        ReadCase{"NoLineFeed", "abc", LineTable::ReadResult::Ok, 0},
        ReadCase{"FortyNineCharacters", std::string(49, 'x') + "\n", LineTable::ReadResult::Ok, 1},
        ReadCase{"FiftiethCharacter", "\n" + std::string(50, 'x') + "\n",
                 LineTable::ReadResult::TooLarge, 1},
        ReadCase{"FortyNineWithCrLf", std::string(49, 'x') + "\r\n", LineTable::ReadResult::Ok, 1},
        ReadCase{"LoneReturnCounts", std::string(49, 'x') + "\r", LineTable::ReadResult::TooLarge,
                 0},
        ReadCase{"AllSlotLines", Lines(16382, "a\n"), LineTable::ReadResult::Ok, 16382},
        ReadCase{"AllSlotLinesAndTail", Lines(16382, "a\n") + "tail", LineTable::ReadResult::Ok,
                 16382},
        ReadCase{"OneLineFeedTooMany", Lines(16383, "a\n"), LineTable::ReadResult::TooLarge,
                 16383}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(LineTable, CrLfLinesAreStoredWithLineFeedOnly_LoneReturnKept) {
    TempDir dir;
    LineTable table;
    ASSERT_EQ(table.Read(dir.Write("f.hex", ":00\r\na\rb\r\n\r")), LineTable::ReadResult::Ok);
    EXPECT_EQ(table.LineCount(), 2u);
    EXPECT_EQ(table.LineText(0), ":00\n");
    EXPECT_EQ(table.LineText(1), "a\rb\n");
    // The tail sits in the slot after the last counted line, so it can be read although LineCount
    // is 2.
    EXPECT_EQ(table.LineText(2), "\r");  // what followed the last line feed
    EXPECT_EQ(table.LineText(3), "");
    // An index one past the last slot gives an empty text.
    EXPECT_EQ(table.LineText(LineTable::kSlots), "");
}

TEST(LineTable, SecondReadZeroesTheTable) {
    TempDir dir;
    LineTable table;
    // Longer in both directions than the second file: leftovers would show behind the "s" or in
    // the second slot.
    ASSERT_EQ(table.Read(dir.Write("long.hex", std::string(40, 'L') + "\nsecond line\n")),
              LineTable::ReadResult::Ok);
    ASSERT_EQ(table.Read(dir.Write("short.hex", "s\n")), LineTable::ReadResult::Ok);
    EXPECT_EQ(table.LineText(0), "s\n");
    EXPECT_EQ(table.LineText(1), "");
}

TEST(LineTable, FullSlotHasNoTerminatorYetStaysInItsSlot) {
    TempDir dir;
    LineTable table;
    ASSERT_EQ(table.Read(dir.Write("f.hex", std::string(50, 'x') + "next\n")),
              LineTable::ReadResult::TooLarge);
    // All 50 characters are kept, with no room for a zero byte, so LineText must stop at the
    // slot's end by itself. Reading stops there too, and "next" never reaches slot 1.
    EXPECT_EQ(table.LineText(0), std::string(50, 'x'));
    EXPECT_EQ(table.LineText(1), "");
}

TEST(LineTable, MissingFileOrFolder_CannotOpenAndKeepsTable) {
    TempDir dir;
    LineTable table;
    ASSERT_EQ(table.Read(dir.Write("f.hex", "kept\n")), LineTable::ReadResult::Ok);
    for (const std::string& path : {dir.Path("absent.hex"), dir.Path(""), std::string()}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(table.Read(path), LineTable::ReadResult::CannotOpen);
        EXPECT_EQ(table.LineCount(), 1u);
        EXPECT_EQ(table.LineText(0), "kept\n");
    }
    // A failed read must not leave an empty file behind under the name it was given.
    EXPECT_FALSE(std::filesystem::exists(dir.Path("absent.hex")));
}

}  // namespace
