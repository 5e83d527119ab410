/*
 * Checks how the progress of a rack of units is shown, as a table fitted to a terminal width and
 * as one plain line per unit. Both forms are made from the same rows, which cover a running unit,
 * one still waiting and one that has ended.
 */
#include "headless/campaign/RackTable.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::Each;
using ::testing::HasSubstr;
using ::testing::SizeIs;
using ::testing::StartsWith;

// The empty braces leave a value unknown. The second port is longer than its column, to force a
// cut.
const std::vector<RackRow> kRows = {
    {.port = "COM1",
     .model = "QBW30",
     .state = "sending",
     .percent = 45,
     .linesPerSecond = 196.4,
     .secondsLeft = 75,
     .result = ""},
    {.port = "/dev/serial/by-id/usb-FTDI_FT232R_A50285BI-if00-port0",
     .model = "",
     .state = "waiting for model",
     .percent = {},
     .linesPerSecond = {},
     .secondsLeft = {},
     .result = ""},
    {.port = "COM3",
     .model = "QAV10",
     .state = "done",
     .percent = {},
     .linesPerSecond = {},
     .secondsLeft = {},
     .result = "skipped: FW is not match! QAV10 takes at most 2870 lines"},
};

TEST(RackTableTest, Table_HasAHeadingAndARowPerUnit_NoneWiderThanTheTerminal) {
    const auto lines = RackTableLines(kRows, 80);
    // One heading and three rows; the ASSERT guards the indexing below.
    ASSERT_THAT(lines, SizeIs(4));
    EXPECT_THAT(lines[0], StartsWith("PORT"));
    EXPECT_THAT(lines[1], HasSubstr("45%"));
    EXPECT_THAT(lines[1], HasSubstr("196"));
    // 75 seconds are shown as minutes and seconds, 1:15.
    EXPECT_THAT(lines[1], HasSubstr("1:15"));
    // A long port is cut to its column, so the columns stay in line.
    EXPECT_EQ(lines[2].find("waiting for model"), lines[1].find("sending"));
    for (const auto& line : lines) {
        EXPECT_LE(line.size(), 80U) << line;
    }
}

TEST(RackTableTest, Line_SaysWhatIsKnownOnly) {
    EXPECT_EQ(RackRowLine(kRows[0]), "COM1 QBW30 sending 45% 196 lines/s 1:15 left");
    // Unknown percentage, speed and time leave no gap or placeholder in the line.
    EXPECT_EQ(RackRowLine(kRows[2]),
              "COM3 QAV10 done skipped: FW is not match! QAV10 takes at most 2870 lines");
}

}  // namespace
