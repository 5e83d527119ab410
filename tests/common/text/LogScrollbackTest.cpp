#include "common/text/LogScrollback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

using namespace scrollback;

const std::string kNoticeLine = std::string(kNotice) + "\r\n";

std::size_t Lines(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
}

std::string Numbered(std::size_t n) {
    return "line " + std::to_string(n) + "\r\n";
}

// Fed line by line, the text goes over its bound again and again: it keeps the latest lines
// whole and in order, says once on top that older ones went, and is trimmed once per quarter of
// the bound, not for every line.
TEST(BoundedText, FedLineByLine_KeepsTheLatestWholeLinesUnderOneNotice) {
    BoundedText log("\r\n");
    std::size_t trims = 0;
    const std::size_t fed = 3 * kMaxLines;
    // Each line fed adds one line; only a trim makes counting them again worth its time.
    std::size_t lines = Lines(log.Text());
    for (std::size_t n = 0; n < fed; ++n) {
        log.Append(Numbered(n));
        const bool trimmed = log.TakeTrimmed();
        trims += trimmed ? 1 : 0;
        lines = trimmed ? Lines(log.Text()) : lines + 1;
        ASSERT_LE(lines, kMaxLines) << n;
    }
    ASSERT_EQ(lines, Lines(log.Text()));
    const std::string& text = log.Text();
    ASSERT_EQ(text.rfind(kNoticeLine, 0), 0U);
    EXPECT_EQ(text.find(kNotice, 1), std::string::npos);
    std::size_t first = 0;
    ASSERT_EQ(std::sscanf(text.c_str() + kNoticeLine.size(), "line %zu", &first), 1);
    std::string expected = kNoticeLine;
    for (std::size_t n = first; n < fed; ++n) {
        expected += Numbered(n);
    }
    EXPECT_EQ(text, expected);
    EXPECT_LE(trims, fed / (kMaxLines / 4));
    EXPECT_GE(trims, 2U);
}

TEST(BoundedText, WithinTheBound_NothingGoes) {
    BoundedText log("\r\n");
    log.Append("Start update FW...\r\n");
    log.Assign(std::string(kMaxChars - 1, 'x'));
    EXPECT_EQ(log.Text().size(), kMaxChars - 1);
    EXPECT_FALSE(log.TakeTrimmed());
}

// Output without a single line end is cut inside its one line: the box keeps its tail.
TEST(BoundedText, OneEndlessLine_KeepsItsTail) {
    BoundedText log("\r\n");
    std::string line;
    for (std::size_t n = 0; line.size() <= kMaxChars; ++n) {
        line += std::to_string(n % 10);
    }
    log.Append(line);
    EXPECT_TRUE(log.TakeTrimmed());
    EXPECT_EQ(log.Text(), kNoticeLine + line.substr(line.size() - kKeptChars));
}

// The operator's text, notice and all, taken back from the box: still one notice.
TEST(BoundedText, AssignedTextWithTheNotice_KeepsOneNotice) {
    BoundedText log("\r\n");
    std::string text = kNoticeLine;
    for (std::size_t n = 0; n <= kMaxLines; ++n) {
        text += Numbered(n);
    }
    log.Assign(text);
    EXPECT_EQ(log.Text().rfind(kNoticeLine, 0), 0U);
    EXPECT_EQ(log.Text().find(kNotice, 1), std::string::npos);
    EXPECT_TRUE(log.Text().ends_with(Numbered(kMaxLines)));
    EXPECT_LE(Lines(log.Text()), kKeptLines + 1);
}

}  // namespace
