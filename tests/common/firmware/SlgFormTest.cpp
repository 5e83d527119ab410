#include "common/firmware/SlgForm.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/firmware/FirmwareImage.h"
#include "common/firmware/HexRecord.h"
#include "common/firmware/TestFirmware.h"
#include "tests/support/TempDir.h"

namespace {

// The line feeds are dropped, and the one at the end of the text adds no empty line, so the size
// of the result is the number of lines.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Derives from `hexText`; fillers carry 0xFD, the largest filler byte allowed.
std::vector<std::string> Derive(const std::string& hexText) {
    TempDir dir;
    LineTable table;
    EXPECT_EQ(table.Read(dir.Write("in.hex", hexText)), LineTable::ReadResult::Ok);
    const std::string slg = DeriveSlg(table, [] { return std::uint8_t{0xFD}; }).text;
    // Checked on the whole text, because splitting hides a missing last line feed.
    EXPECT_EQ(slg.find('\r'), std::string::npos);
    EXPECT_EQ(slg.back(), '\n');
    return SplitLines(slg);
}

// Sixteen bytes of FD in a row mark a filler only because Derive fills with that value; the test
// firmware's own data must not contain such a run.
bool IsFiller(const std::string& line) {
    return line.find("FDFDFDFDFDFDFDFDFDFDFDFDFDFDFDFD") != std::string::npos;
}

std::vector<std::size_t> FillerPositions(const std::vector<std::string>& lines) {
    std::vector<std::size_t> positions;
    for (std::size_t n = 0; n < lines.size(); ++n) {
        if (IsFiller(lines[n])) {
            positions.push_back(n);
        }
    }
    return positions;
}

TEST(DeriveSlg, HundredLinesGiveNoFiller_HundredAndOneGiveOneAfterTheHundredth) {
    const auto hundred = Derive(MakeTestFirmware(100));
    EXPECT_TRUE(FillerPositions(hundred).empty());
    // Header, 98 data records, the two end lines: the address and end records are gone.
    EXPECT_EQ(hundred.size(), 1u + 98u + 2u);

    const auto hundredAndOne = Derive(MakeTestFirmware(101));
    EXPECT_EQ(FillerPositions(hundredAndOne), std::vector<std::size_t>{100});
    EXPECT_EQ(hundredAndOne.size(), 1u + 99u + 1u + 2u);
}

TEST(DeriveSlg, LongFileHasFillersAtHundredTwoHundredFiveHundred) {
    EXPECT_EQ(FillerPositions(Derive(MakeTestFirmware(700))),
              (std::vector<std::size_t>{100, 200, 500}));
}

// An address record in the middle of the source is dropped like the first line, so it must not
// pull the fillers one line up: the loader re-types lines 100, 200 and 500 whatever the source.
TEST(DeriveSlg, AddressRecordInTheMiddle_FillersStayAtTheLinesTheLoaderRetypes) {
    // One position before the first filler, one between each pair and one after the last. A count
    // of source lines instead of written lines would put the later fillers one line too early.
    for (const std::size_t at : {50u, 150u, 300u, 650u}) {
        std::vector<std::string> hex = SplitLines(MakeTestFirmware(700));
        hex.insert(hex.begin() + static_cast<std::ptrdiff_t>(at), ":020000040801F1");
        std::string text;
        for (const std::string& line : hex) {
            text += line + "\n";
        }
        const auto lines = Derive(text);
        EXPECT_EQ(FillerPositions(lines), (std::vector<std::size_t>{100, 200, 500})) << at;
        // Header, 698 data records, 3 fillers, the two end lines.
        EXPECT_EQ(lines.size(), 1u + 698u + 3u + 2u) << at;
    }
}

TEST(LinesNotFillers, ReportsEachOfTheRetypedLinesThatIsNoFiller) {
    TempDir dir;
    LineTable table;
    ASSERT_EQ(table.Read(dir.Write("in.hex", MakeTestFirmware(700))), LineTable::ReadResult::Ok);
    // The fillers hold 9 here, well inside the allowed range, so the unchanged lines must give an
    // empty report.
    std::vector<std::string> good =
        SplitLines(DeriveSlg(table, [] { return std::uint8_t{9}; }).text);
    // Passes the lines through a callback by number, as views into the caller's vector, which
    // therefore has to outlive the call.
    const auto check = [](const std::vector<std::string>& lines) {
        return LinesNotFillers([&lines](std::uint32_t n) { return std::string_view(lines[n]); },
                               static_cast<std::uint32_t>(lines.size()));
    };
    EXPECT_TRUE(check(good).empty());

    struct Case {
        std::uint32_t line;
        const char* text;
    };
    // Each text breaks one rule. The second and third carry checksums that fit, so it is the byte
    // of 254 or the short count that gives them away. In the last, 10 + FF + DF is 1EE hex, which
    // calls for a checksum of 12 and not 00.
    for (const Case c : {
             Case{100, ":020000040801F1"},                              // an address record
             Case{200, ":10FFDF00FE00000000000000000000000000000014"},  // a byte of 254
             Case{500, ":0FFFDF0000000000000000000000000000000013"},    // fifteen bytes
             Case{100, ":10FFDF000000000000000000000000000000000000"},  // bad checksum
         }) {
        // A fresh copy each time, so that only the line of this case is wrong and the report must
        // name that one alone.
        std::vector<std::string> lines = good;
        lines[c.line] = c.text;
        EXPECT_EQ(check(lines), std::vector<std::uint32_t>{c.line}) << c.text;
    }
    // Lines the file does not reach are no concern; its end records on line 100 are.
    const auto hundred = Derive(MakeTestFirmware(100));
    EXPECT_EQ(hundred[100], ":00000001FF");
    EXPECT_EQ(check(hundred), std::vector<std::uint32_t>{100});
    EXPECT_TRUE(check(Derive(MakeTestFirmware(99))).empty());
}

TEST(DeriveSlg, DataRecordsDescendFromTopAddressWithValidChecksums) {
    const auto lines = Derive(MakeTestFirmware(300));
    // Guards the index of the last line but one below, which would wrap around on a shorter
    // result.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines.front(), ":020000040100F9");
    EXPECT_EQ(lines[lines.size() - 2], ":0400000500000000F7");
    EXPECT_EQ(lines.back(), ":00000001FF");
    unsigned expected = 0xFFE0;
    // Starts after the header and stops before the two end lines; adding 2 on the left avoids a
    // subtraction from an unsigned size.
    for (std::size_t n = 1; n + 2 < lines.size(); ++n) {
        const HexRecord record = ParseRecordText(lines[n]);
        ASSERT_TRUE(record.IsWellFormed()) << lines[n];
        EXPECT_EQ(record.RecordType(), HexRecord::Data);
        EXPECT_EQ(record.bytes[1] * 256u + record.bytes[2], expected--) << "line " << n;
    }
}

TEST(DeriveSlg, AddressAndStartRecordsDropped_UnknownTypesAndNonRecordsCopied) {
    // Types 04, 02, 03 and 05 vanish and the fixed header and end lines take their place. Type 06
    // and the plain text come through letter for letter, without a new address.
    const std::string hex =
        ":020000040800F2\n"
        ":020000021000EC\n"
        ":0400000300003800C1\n"
        ":0400000508000000EF\n"
        ":0100000600F9\n"
        "not a record\n"
        ":00000001FF\n";
    EXPECT_EQ(Derive(hex),
              (std::vector<std::string>{":020000040100F9", ":0100000600F9", "not a record",
                                        ":0400000500000000F7", ":00000001FF"}));
}

// The table keeps a line up to its first zero byte: copied, such a line would lose its line feed
// and join the next, and every later line, fillers included, would move up by one.
TEST(DeriveSlg, LineWithAZeroByte_IsRefusedWithItsNumber) {
    const std::string hex = MakeTestFirmware(300);
    // Offset of the third line's first character, just behind the second line feed; that line has
    // number 2.
    const std::size_t third = hex.find('\n', hex.find('\n') + 1) + 1;
    // The strings with a zero byte are built with an explicit length, since a plain literal would
    // end at that byte. The last case adds a line behind the 300 of the source, numbered 0 to 299,
    // so it is reported as 300.
    const struct {
        const char* name;
        std::string text;
        std::uint32_t line;
    } cases[] = {
        {"a line of its own", std::string(hex).insert(third, std::string("\0\n", 2)), 2},
        {"after a record", std::string(hex).insert(hex.find('\n', third), 1, '\0'), 2},
        {"in the last line", hex + std::string(":00000001FF\0\n", 13), 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        LineTable table;
        // The table accepts the zero byte; the refusal comes from DeriveSlg, which names the line
        // and gives no text at all.
        ASSERT_EQ(table.Read(dir.Write("in.hex", c.text)), LineTable::ReadResult::Ok);
        const DerivedSlg derived = DeriveSlg(table, [] { return std::uint8_t{0xFD}; });
        EXPECT_EQ(derived.lineWithZeroByte, c.line);
        EXPECT_EQ(derived.text, "");
    }
}

// The loader looks for its signatures in the derived text, so acceptance also shows that the data
// came through the new addressing intact.
TEST(DeriveSlg, DerivedFileLoadsInSlgForm) {
    TempDir dir;
    LineTable hex;
    ASSERT_EQ(hex.Read(dir.Write("in.hex", MakeTestFirmware(600))), LineTable::ReadResult::Ok);
    FirmwareImage image;
    const std::string slg = DeriveSlg(hex, [] { return std::uint8_t{7}; }).text;
    EXPECT_EQ(image.LoadFirmwareFile(dir.Write("out.slg", slg), 16383), LoadStatus::Accepted);
    EXPECT_TRUE(image.IsSlgForm());
}

}  // namespace
