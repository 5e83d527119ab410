#include "common/serial/ReceiveAssembler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = ReceiveAssembler::Clock;

constexpr auto kCharacter = 87us;  // at 115200 baud 8N1
// Times in the cases, in microseconds: the line is quiet after four character times.
constexpr int kQuietUs = ReceiveAssembler::kQuietCharacters * 87;

// What the monitor reads at a time after the start: an empty text is a wake-up with nothing
// read (the deadline of the bytes held).
struct Read {
    int atUs;
    std::string text;
};
struct HandOff {
    int atUs;
    std::string text;
    bool operator==(const HandOff&) const = default;
};

// Runs the monitor's part: each read goes in, and what is due then is handed over.
std::vector<HandOff> Assemble(const std::vector<Read>& reads) {
    ReceiveAssembler assembler(kCharacter);
    const Clock::time_point start{};
    std::vector<HandOff> handOffs;
    for (const Read& read : reads) {
        const Clock::time_point now = start + std::chrono::microseconds(read.atUs);
        if (!read.text.empty()) {
            const auto room = assembler.Room();
            EXPECT_GE(room.size(), read.text.size());
            std::copy(read.text.begin(), read.text.end(), room.begin());
            assembler.Received(read.text.size(), now);
        }
        const auto due = assembler.Due(now);
        if (!due.empty()) {
            handOffs.push_back({read.atUs, std::string(due.begin(), due.end())});
            assembler.Release(due.size());
        }
    }
    return handOffs;
}

// A line request as the device sends it: one byte each character time.
std::vector<Read> OneByteEach(const std::string& text, int fromUs) {
    std::vector<Read> reads;
    for (std::size_t i = 0; i < text.size(); ++i) {
        reads.push_back({fromUs + static_cast<int>(i) * 87, text.substr(i, 1)});
    }
    return reads;
}

std::vector<Read> Joined(std::vector<Read> a, const std::vector<Read>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(ReceiveAssemblerTest, HandsOverWholeFramesAndLinesAndTheRestOnceTheLineIsQuiet) {
    struct Case {
        const char* name;
        std::vector<Read> reads;
        std::vector<HandOff> expected;
    };
    const std::vector<Case> cases = {
        {"a line request one byte at a time: one hand-off, at its end",
         OneByteEach("@ 94 02 00 05 #", 0),
         {{14 * 87, "@ 94 02 00 05 #"}}},
        {"a frame split across reads",
         {{0, "@ 94 0"}, {300, "2 00"}, {600, " 05 #"}},
         {{600, "@ 94 02 00 05 #"}}},
        {"several frames in one read: one hand-off",
         {{0, "@ 90 01 11 22 33 44 55 #@ 94 02 00 05 #"}},
         {{0, "@ 90 01 11 22 33 44 55 #@ 94 02 00 05 #"}}},
        {"the device's debug text, at its line end",
         {{0, "boot v1"}, {87, ".2\r"}, {174, "\n"}},
         {{174, "boot v1.2\r\n"}}},
        {"debug text without a line end, once the line is quiet",
         {{0, "ok>"}, {kQuietUs - 1, ""}, {kQuietUs, ""}},
         {{kQuietUs, "ok>"}}},
        {"a frame left unfinished, once the line is quiet; its rest when it comes",
         {{0, "@ 94 02"},
          {200, " 00"},
          {200 + kQuietUs - 1, ""},
          {200 + kQuietUs, ""},
          {2000, " 05 #"}},
         {{200 + kQuietUs, "@ 94 02 00"}, {2000, " 05 #"}}},
        {"bytes after '#' wait for their own end",
         {{0, "@ 95 03 01 #ab"}, {87, "c"}, {87 + kQuietUs, ""}},
         {{0, "@ 95 03 01 #"}, {87 + kQuietUs, "abc"}}},
        {"a frame that follows text: text and frame together at the frame's end",
         Joined({{0, "rst\r\n"}, {87, "x"}}, OneByteEach("@ 95 03 01 #", 174)),
         {{0, "rst\r\n"}, {174 + 11 * 87, "x@ 95 03 01 #"}}},
        {"a challenge, then at once the next line request",
         Joined(OneByteEach("@ 90 01 11 22 33 44 55 #", 0), OneByteEach("@ 94 02 00 06 #", 2088)),
         {{23 * 87, "@ 90 01 11 22 33 44 55 #"}, {2088 + 14 * 87, "@ 94 02 00 06 #"}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Assemble(c.reads), c.expected) << c.name;
    }
}

TEST(ReceiveAssemblerTest, FullBufferWithoutAnEnd_IsDueAtOnceAndTheNextReadStartsAfresh) {
    ReceiveAssembler assembler(kCharacter);
    const Clock::time_point now{};
    auto room = assembler.Room();
    ASSERT_EQ(room.size(), ReceiveAssembler::kCapacity);
    std::fill(room.begin(), room.end(), 'x');
    assembler.Received(room.size(), now);
    EXPECT_TRUE(assembler.Room().empty());
    EXPECT_EQ(assembler.Due(now).size(), ReceiveAssembler::kCapacity);
    assembler.Release(ReceiveAssembler::kCapacity);

    room = assembler.Room();
    ASSERT_EQ(room.size(), ReceiveAssembler::kCapacity);
    room[0] = 'y';
    assembler.Received(1, now);
    EXPECT_TRUE(assembler.Due(now).empty());
    ASSERT_EQ(assembler.Held().size(), 1U);
    EXPECT_EQ(assembler.Held()[0], 'y');
}

// The monitor looks again once the line has been quiet, but not before a frame's time since the
// bytes held began: a line request is whole before its first look.
TEST(ReceiveAssemblerTest, CheckAt_NoneWhenEmptyElseQuietButNotBeforeAFramesTime) {
    ReceiveAssembler assembler(kCharacter);
    EXPECT_FALSE(assembler.CheckAt());
    const Clock::time_point start{};
    const auto receive = [&](int atUs, char byte) {
        assembler.Room()[0] = static_cast<unsigned char>(byte);
        assembler.Received(1, start + std::chrono::microseconds(atUs));
    };
    receive(1000, '@');
    receive(1087, '9');
    EXPECT_EQ(assembler.CheckAt(),
              start + 1000us + ReceiveAssembler::kFrameCharacters * kCharacter);
    receive(2500, '4');  // a byte late beyond the frame's time: quiet after it
    EXPECT_EQ(assembler.CheckAt(),
              start + 2500us + ReceiveAssembler::kQuietCharacters * kCharacter);
    receive(2587, '#');
    receive(2674, '@');
    assembler.Release(assembler.Due(start + 2674us).size());
    ASSERT_EQ(assembler.Held().size(), 1U);  // the next frame begins: its own frame's time
    EXPECT_EQ(assembler.CheckAt(),
              start + 2674us + ReceiveAssembler::kFrameCharacters * kCharacter);
    assembler.Release(1);
    EXPECT_FALSE(assembler.CheckAt());
}

}  // namespace
