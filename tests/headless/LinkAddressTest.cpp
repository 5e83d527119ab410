#include "headless/LinkAddress.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* text;
    const char* parsed;  // LinkAddress::Text() of the result, or nullptr when refused
};

TEST(LinkAddress, ParsesEveryFormAndRefusesTheRest) {
    const Case cases[] = {
        {"COM3", "COM3"},
        {"com30", "COM30"},
        {"/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"udp:10.0.0.5", "udp:10.0.0.5:5000"},
        {"UDP:10.0.0.5:5002", "udp:10.0.0.5:5002"},
        {"COM0", nullptr},
        {"COM31", nullptr},
        {"COM", nullptr},
        {"COM3x", nullptr},
        {"ttyUSB0", nullptr},
        {"udp:10.0.0", nullptr},
        {"udp:10.0.0.256", nullptr},
        {"udp:10.0.0.5:", nullptr},
        {"udp:10.0.0.5:70000", nullptr},
        {"udp:10.0.0.5:0", nullptr},
        {"udp:1.2.3.4.5", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto link = LinkAddress::Parse(c.text, error);
        if (c.parsed == nullptr) {
            EXPECT_FALSE(link) << c.text;
            EXPECT_FALSE(error.empty()) << c.text;
        } else {
            ASSERT_TRUE(link) << c.text << ": " << error;
            EXPECT_EQ(link->Text(), c.parsed);
        }
    }
}

TEST(LinkAddress, OptionFormsTakeOnlyTheirOwnKind) {
    std::string error;
    EXPECT_FALSE(LinkAddress::ParseSerial("udp:10.0.0.5", error));
    EXPECT_FALSE(LinkAddress::ParseUdp("COM3", error));
    const auto udp = LinkAddress::ParseUdp("127.0.0.1:6000", error);
    ASSERT_TRUE(udp);
    EXPECT_EQ(udp->address, 0x7F000001u);
    EXPECT_EQ(udp->port, 6000);
}

}  // namespace
