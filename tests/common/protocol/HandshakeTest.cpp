#include "common/protocol/Handshake.h"

#include <gtest/gtest.h>

namespace {

// Challenges and the answers the device expects, fixed here and not computed with the function
// under test. A device that expects another function comes with its own pairs: they replace
// these rows, and the new function passes when it reproduces them.
struct KnownAnswer {
    HandshakeBytes challenge;
    HandshakeBytes answer;
};

// clang-format off
constexpr KnownAnswer kKnownAnswers[] = {
    {{0x00, 0x00, 0x00, 0x00, 0x00}, {0x5a, 0xa5, 0x3c, 0xc3, 0x00}},
    {{0xff, 0xff, 0xff, 0xff, 0xff}, {0x5a, 0x5d, 0x3c, 0x3a, 0xff}},
    {{0x01, 0x02, 0x03, 0x04, 0x05}, {0x57, 0xac, 0x5c, 0xcb, 0x09}},
    {{0x12, 0x34, 0x56, 0x78, 0x9a}, {0x50, 0x17, 0x88, 0x23, 0x1f}},
    {{0xa5, 0x5a, 0xc3, 0x3c, 0x81}, {0xf6, 0x78, 0x6f, 0x67, 0x56}},
};
// clang-format on

TEST(Handshake, AnswersEveryKnownChallengeAsTheDeviceExpects) {
    for (const KnownAnswer& known : kKnownAnswers) {
        EXPECT_EQ(HandshakeAnswer(known.challenge), known.answer)
            << "challenge " << int{known.challenge[0]} << " " << int{known.challenge[1]} << " "
            << int{known.challenge[2]} << " " << int{known.challenge[3]} << " "
            << int{known.challenge[4]};
    }
}

}  // namespace
