/*
 * Checks how protocol text is made readable for a person. DescribeFrame gives a frame's code,
 * name, bytes and meaning, and TrafficLine puts the time, an arrow for the direction and the
 * escaped raw text in front of that. The direction is an input because the same bytes read
 * differently when sent and when received.
 */
#include "common/protocol/TrafficLine.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    TrafficDirection direction;
    const char* text;
    const char* decoded;
};

constexpr auto kIn = TrafficDirection::Received;
constexpr auto kOut = TrafficDirection::Sent;

TEST(TrafficLine, DecodesWhatEachKnownCodeMeans) {
    const Case cases[] = {
        {kIn, "@ 12 02 #", "12 routing of output 6: 02 | output 6 shows input 3"},
        {kOut, "@ T 12 02  #", "12 routing of output 6: 02 | write: output 6 to input 3"},
        {kOut, "@ R 0e #", "0e full state | read"},
        {kIn, "@ 09 01 #", "09 set acknowledgement: 01 | set success"},
        {kIn, "@ 09 00 #", "09 set acknowledgement: 00 | set not confirmed"},
        {kIn, "@ 15 02 a8 #",
         "15 EDID setting of input 5: 02 a8 | input 5 EDID mode 2, options 0xa8"},
        {kIn, "@ 10 01 #", "10 debug mode: 01 | debug off"},
        {kIn, "@ 20 4c 6f 62 62 79 00 #", "20 device name: 4c 6f 62 62 79 00 | name \"Lobby\""},
        {kIn, "@ 52 01 0a #", "52 change stamp: 01 0a | change stamp 010a"},
        {kIn, "@ 60 01 11 22 33 44 55 #",
         "60 handshake and device check: 01 11 22 33 44 55 | challenge"},
        {kIn, "@ 94 05 00 64 #",
         "94 transfer start; the device's line requests: 05 00 64 | send line 100"},
        {kIn, "@ 77 01 #", "77: 01"},
        {kIn, "@ 00 3#", "00 routing of output 1: 30 | output 1 shows no input (30)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DescribeFrame(c.direction, c.text), c.decoded) << c.text;
    }
}

TEST(TrafficLine, KeepsOneFrameOnOneLine_WithTimeDirectionAndRawBytes) {
    // The time is padded on the left to eight columns.
    EXPECT_EQ(TrafficLine(1234, kIn, "@ 09 01 #"),
              "    1234 <- @ 09 01 #  | 09 set acknowledgement: 01 | set success");
    // The last argument turns decoding off: the 12 characters are listed as bytes, the line feed
    // as 0a.
    EXPECT_EQ(TrafficLine(5, kOut, ":00000001FF\n", true),
              "       5 -> :00000001FF\\n | bytes 3a 30 30 30 30 30 30 30 31 46 46 0a")
        << "a firmware line is no frame: shown as it is";
    EXPECT_EQ(TrafficLine(0, kIn, "@ 09\r\n01\x7f #"),
              "       0 <- @ 09\\r\\n01\\x7f #  | 09 set acknowledgement: 01 | set success")
        << "control characters are written out, and skipped by the decoding as by the parser";
}

}  // namespace
