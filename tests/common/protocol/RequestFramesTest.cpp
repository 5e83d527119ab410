/*
 * Fixes the exact text that BuildRequest gives for a list of request kinds, down to the single
 * space. The strings are built while the parameter table is set up, so the parameterised test only
 * compares them. Separate tests cover values wider than a byte and the length of frames with many
 * fields. The last one feeds a built frame to FrameParser, so that sender and receiver are checked
 * against each other.
 */
#include "common/protocol/RequestFrames.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "common/protocol/FrameParser.h"

namespace {

struct RequestCase {
    // Holds the finished frame, because BuildRequest takes its kind as a template argument and so
    // cannot be called with a kind kept in a table row.
    std::string built;
    const char* exact;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RequestCase. A failing row is then named by its expected frame.
void PrintTo(const RequestCase& c, std::ostream* os) {
    *os << '"' << c.exact << '"';
}

class RequestTexts : public testing::TestWithParam<RequestCase> {};

TEST_P(RequestTexts, AreExactCharacterForCharacter) {
    EXPECT_EQ(GetParam().built, GetParam().exact);
}

// Six bytes, three groups of four and a last single byte make 19. The decimal entries come out in
// hex in the frame: 192, 168, 1, 200 is "c0 a8 01 c8".
constexpr std::array<std::uint8_t, 19> kNetRecord{
    0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e, 192, 168, 1, 200, 255, 255, 255, 0, 192, 168, 1, 1, 1};
// The letters run from 0x41 to 0x50. The frame expected below groups them 5, 5, 3, 1, 1, 1.
constexpr std::array<std::uint8_t, 16> kName{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H',
                                             'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P'};
constexpr std::array<std::uint8_t, 5> kAnswer{0x0a, 0xb1, 0xff, 0x00, 0x9c};

// Spacing differs from kind to kind and is part of what is checked: RouteOne ends in two spaces
// before "#", ByteWrite has two after the code, IpConfigWrite has none after "@T" or before "#". A
// 16-bit value is written high byte first, so 2870 = 11 * 256 + 54 gives "0b36".
INSTANTIATE_TEST_SUITE_P(
    EveryTemplate, RequestTexts,
    testing::Values(
        RequestCase{BuildRequest<RequestKind::Read>(0x04), "@ R 04 #"},
        RequestCase{BuildRequest<RequestKind::Read>(0x15), "@ R 15 #"},
        RequestCase{BuildRequest<RequestKind::Read>(0x0e), "@ R 0e #"},
        RequestCase{BuildRequest<RequestKind::Read>(0x10), "@ R 10 #"},
        RequestCase{BuildRequest<RequestKind::Read>(0x20), "@ R 20 #"},
        RequestCase{BuildRequest<RequestKind::Read>(0x40), "@ R 40 #"},
        RequestCase{BuildRequest<RequestKind::Read>(0x52), "@ R 52 #"},
        RequestCase{BuildRequest<RequestKind::RouteOne>(0x11, 2), "@ T 11 02  #"},
        RequestCase{BuildRequest<RequestKind::RouteOne>(0x00, 7), "@ T 00 07  #"},
        RequestCase{BuildRequest<RequestKind::RouteAll>(4, 2, 2, 2, 2, 2, 2, 2, 2),
                    "@ T 04  02 02 02 02 02 02 02 02 #"},
        RequestCase{BuildRequest<RequestKind::EdidWrite>(0x05, 1, 0x14), "@ T 05 01 14 #"},
        RequestCase{BuildRequest<RequestKind::EdidWrite>(0x18, 11, 0xff), "@ T 18 0b ff #"},
        RequestCase{BuildRequest<RequestKind::PowerOn>(0x0f), "@ T 0f 01 #"},
        RequestCase{BuildRequest<RequestKind::PowerOff>(0x0f), "@ T 0f 00 #"},
        RequestCase{BuildRequest<RequestKind::ByteWrite>(0x10, 1), "@ T 10  01 #"},
        RequestCase{BuildRequest<RequestKind::ByteWrite>(0x53, 0), "@ T 53  00 #"},
        RequestCase{BuildRequest<RequestKind::ByteWrite>(0x60, 0), "@ T 60  00 #"},
        RequestCase{BuildRequest<RequestKind::Command>(0x50), "@ T 50 #"},
        RequestCase{BuildRequest<RequestKind::Command>(0x51), "@ T 51 #"},
        RequestCase{BuildRequest<RequestKind::IpConfigWrite>(0x40, kNetRecord),
                    "@T40 00 1a 2b 3c 4d 5e c0 a8 01 c8 ff ff ff 00 c0 a8 01 01 01#"},
        RequestCase{BuildRequest<RequestKind::NameWrite>(0x20, kName),
                    "@ T 20 4142434445 464748494a 4b4c4d 4e 4f 50 #"},
        RequestCase{
            BuildRequest<RequestKind::HandshakeAnswer>(0x60, 0x01, 0x0a, 0xb1, 0xff, 0, 0x9c),
            "@ T 6001 0ab1ff009c #"},
        RequestCase{BuildRequest<RequestKind::LoaderModelQuery>(0x95), "@W 95 #"},
        RequestCase{
            BuildRequest<RequestKind::LoaderHandshakeAnswer>(0x90, 0x01, kAnswer[0], kAnswer[1],
                                                             kAnswer[2], kAnswer[3], kAnswer[4]),
            "@W 9001 0ab1ff009c #"},
        RequestCase{BuildRequest<RequestKind::LoaderTransferStart>(0x94, 0, 2870),
                    "@ W 94  00 0b36 #"},
        RequestCase{BuildRequest<RequestKind::LoaderTransferStart>(0x94, 0, 0xffff),
                    "@ W 94  00 ffff #"},
        RequestCase{BuildRequest<RequestKind::LoaderRestart>(0x96), "@ W 96 #"}));

TEST(RequestFrames, ValuesKeepOnlyTheirLowByte) {
    // 0x111 loses its upper digit and becomes 11, and -1 has all bits set, so its low byte is ff.
    EXPECT_EQ(BuildRequest<RequestKind::RouteOne>(0x111, -1), "@ T 11 ff  #");
}

TEST(RequestFrames, FixedLengthFramesKeepTheirLength) {
    // Zeros still take two digits each. The name frame is 7 characters up to the first byte, 32
    // digits, 5 spaces between groups and " #", which makes 46.
    EXPECT_EQ(BuildRequest<RequestKind::NameWrite>(0x20, std::array<int, 16>{}).size(), 46U);
    EXPECT_EQ(BuildRequest<RequestKind::HandshakeAnswer>(0x60, 1, 0, 0, 0, 0, 0).size(), 21U);
    EXPECT_EQ(BuildRequest<RequestKind::LoaderHandshakeAnswer>(0x90, 1, 0, 0, 0, 0, 0).size(), 20U);
}

// What one program sends, the parser of the other side reads back byte for byte.
TEST(RequestFrames, ParseBackToTheirBytes) {
    std::vector<int> got;
    // The parser hands over its whole buffer, which is longer than the frame, so only the code
    // byte and the 19 record bytes are taken.
    FrameParser parser([&](const ReplyBuffer& b) { got.assign(b.begin(), b.begin() + 20); });
    for (const char c : BuildRequest<RequestKind::IpConfigWrite>(0x40, kNetRecord)) {
        parser.FeedChar(static_cast<unsigned char>(c));
    }
    std::vector<int> want{0x40};
    want.insert(want.end(), kNetRecord.begin(), kNetRecord.end());
    EXPECT_EQ(got, want);
}

}  // namespace
