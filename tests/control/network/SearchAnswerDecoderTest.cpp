/*
 * Checks how the decoder turns the text of a datagram into bytes: "@" opens a frame, "#" completes
 * it, and hex digits between them pair up. The table gives each case a fresh decoder, while the
 * later tests feed several datagrams to one, since an open frame lasts from call to call.
 */
#include "control/network/SearchAnswerDecoder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SearchAnswerDecoder, DecodesTheFirstCompleteFrameOfADatagram) {
    struct Case {
        std::string datagram;
        bool complete;
        std::uint8_t first, second;
    };
    // The long rows sit on both sides of the limit: 4 characters and 196 spaces make "#" the
    // 201st, and one more space makes it the 202nd.
    const Case cases[] = {
        {"@ 20 41 #", true, 0x20, 0x41},
        {"@R20 4A #", true, 0x20, 0x4a},
        {"x@ 20 4 #", true, 0x20, 0x40},                         // a lone digit is a high half
        {"@ 20 41 # @ 40 42 #", true, 0x20, 0x41},               // only the first frame counts
        {"@ 40 42 @ 20 #", true, 0x20, 0x00},                    // "@" restarts the frame
        {"@ 20" + std::string(197, ' ') + "#", false, 0x20, 0},  // "#" past the 201st character
        {"@ 20" + std::string(196, ' ') + "#", true, 0x20, 0},
        {"# 20 #", false, 0, 0},
    };
    for (const auto& c : cases) {
        SearchAnswerDecoder decoder;
        EXPECT_EQ(decoder.Decode(c.datagram), c.complete) << c.datagram;
        // The bytes are checked for incomplete frames too, as they are stored while the text is
        // read.
        EXPECT_EQ(decoder.Bytes()[0], c.first) << c.datagram;
        EXPECT_EQ(decoder.Bytes()[1], c.second) << c.datagram;
    }
}

TEST(SearchAnswerDecoder, OpenFrameCarriesOverIntoTheNextDatagram) {
    SearchAnswerDecoder decoder;
    EXPECT_FALSE(decoder.Decode("@ 20 41"));
    EXPECT_TRUE(decoder.Decode("20 42 #"));
    // The second datagram fills the bytes from the start again; had it gone on behind the first,
    // 0x41 would still be here.
    EXPECT_EQ(decoder.Bytes()[1], 0x42);
    EXPECT_FALSE(decoder.Decode("20 43 #"));  // complete frames close it
}

TEST(SearchAnswerDecoder, MoreDigitsThanTheBufferHolds_StayInsideIt) {
    SearchAnswerDecoder decoder;
    decoder.Decode("@");
    EXPECT_FALSE(decoder.Decode(std::string(201, '7')));
    EXPECT_EQ(decoder.Bytes().back(), 0x77);
    EXPECT_TRUE(decoder.Decode("#"));
}

}  // namespace
