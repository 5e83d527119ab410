#include "common/protocol/FrameParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Every dispatched frame, trimmed after its last non-zero entry.
struct Recorder {
    std::vector<std::vector<int>> frames;
    FrameParser parser{[this](const ReplyBuffer& buf) {
        std::size_t end = buf.size();
        while (end > 0 && buf[end - 1] == 0) {
            --end;
        }
        frames.emplace_back(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(end));
    }};

    void Feed(const std::string& text) {
        for (const char c : text) {
            parser.FeedChar(static_cast<unsigned char>(c));
        }
    }
};

struct ParseCase {
    const char* input;
    std::vector<std::vector<int>> frames;
};

void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << '"' << c.input << '"';
}

class FrameParserCases : public testing::TestWithParam<ParseCase> {};

TEST_P(FrameParserCases, DispatchesExactlyTheCompleteFrames) {
    Recorder r;
    r.Feed(GetParam().input);
    EXPECT_EQ(r.frames, GetParam().frames);
    EXPECT_NE(r.parser.CurrentState(), FrameParser::State::Complete);
}

INSTANTIATE_TEST_SUITE_P(
    Grammar, FrameParserCases,
    testing::Values(
        ParseCase{"@ 00 03 #", {{0x00, 0x03}}},
        ParseCase{"@ R 00 03 #", {{0x00, 0x03}}},  // the letter is skipped
        ParseCase{"@0003#", {{0x00, 0x03}}},
        ParseCase{"@ 0 0 0 3 #", {{0x00, 0x03}}},  // a pair survives skipped characters
        ParseCase{"@ 00x03 #", {{0x00, 0x03}}},
        ParseCase{"@ 4C 6f aB #", {{0x4c, 0x6f, 0xab}}},  // both cases of hex digits
        ParseCase{"@ 00 3#", {{0x00, 0x30}}},             // a lone trailing digit is a high half
        ParseCase{"@#", {{}}},
        ParseCase{"@ 00 @ 04 01 02 03 04 05 06 07 00 #", {{0x04, 1, 2, 3, 4, 5, 6, 7}}},
        ParseCase{"@ 01 02 03 04 @ 05 #", {{0x05}}},  // restart keeps nothing of the old frame
        ParseCase{"00 03 #", {}}, ParseCase{"00 03 # @ 00 05 #", {{0x00, 0x05}}},
        ParseCase{"@ 11 # 22 # @ 33 #", {{0x11}, {0x33}}},  // after "#" only "@" starts again
        ParseCase{"@ 12 02 # @ 20 4c 6f #", {{0x12, 0x02}, {0x20, 0x4c, 0x6f}}},
        ParseCase{"@ 12 0", {}},                         // cut off: never dispatched
        ParseCase{"@ g G z Z : / ` 1 2 #", {{0x12}}}));  // neighbours of the digit ranges

TEST(FrameParser, StateFollowsTheFrame) {
    FrameParser::State during = FrameParser::State::Idle;
    FrameParser* self = nullptr;
    FrameParser parser([&](const ReplyBuffer&) { during = self->CurrentState(); });
    self = &parser;
    EXPECT_EQ(parser.CurrentState(), FrameParser::State::Idle);
    parser.FeedChar('@');
    EXPECT_EQ(parser.CurrentState(), FrameParser::State::Collecting);
    parser.FeedChar('#');
    EXPECT_EQ(during, FrameParser::State::Complete);
    EXPECT_EQ(parser.CurrentState(), FrameParser::State::Idle);
}

// A box shown while a reply is handled runs the event loop, which feeds the next datagram.
TEST(FrameParser, FrameBegunInsideADispatch_IsKeptAfterIt) {
    std::vector<std::vector<int>> frames;
    FrameParser* self = nullptr;
    FrameParser parser([&](const ReplyBuffer& b) {
        frames.push_back({b[0], b[1]});
        if (frames.size() == 1) {
            for (const char c : std::string("@ 12")) {
                self->FeedChar(c);
            }
        }
    });
    self = &parser;
    for (const char c : std::string("@ 60 01 # 02 #")) {
        parser.FeedChar(c);
    }
    EXPECT_EQ(frames, (std::vector<std::vector<int>>{{0x60, 0x01}, {0x12, 0x02}}));
    EXPECT_EQ(parser.CurrentState(), FrameParser::State::Idle);
}

TEST(FrameParser, BytesAfterBufferEndAreDroppedAndTheFrameStillDispatches) {
    Recorder r;
    std::string text = "@";
    for (int i = 0; i < 600; ++i) {
        text += (i < 500) ? "01" : "ff";
    }
    text += " 7#";
    r.Feed(text);
    ASSERT_EQ(r.frames.size(), 1U);
    EXPECT_EQ(r.frames[0], std::vector<int>(500, 1));
    // The buffer was cleared: the next frame sees zeros beyond its own bytes.
    r.Feed("@ 20 41 #");
    EXPECT_EQ(r.frames[1], (std::vector<int>{0x20, 0x41}));
}

TEST(FrameParser, BytesOutsideAsciiAreSkipped) {
    Recorder r;
    r.parser.FeedChar('@');
    for (const int ch : {0x00, 0xff, 0xe9, 0x80, -1, 256, 0x30, 0x39}) {
        r.parser.FeedChar(ch);
    }
    r.parser.FeedChar('#');
    EXPECT_EQ(r.frames, (std::vector<std::vector<int>>{{0x09}}));
}

}  // namespace
