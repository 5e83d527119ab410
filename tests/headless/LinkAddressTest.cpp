/*
 * Checks which texts turn into a serial or UDP link address, what normal form they take and which
 * are refused. A table drives Parse, which accepts either kind, and compares Text() of the result
 * or expects a refusal with a filled error. The later tests look at the wording of two refusals
 * and at ParseSerial and ParseUdp, which each turn down the other kind.
 */
#include "headless/LinkAddress.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* text;
    const char* parsed;  // LinkAddress::Text() of the result, or nullptr when refused
};

TEST(LinkAddress, ParsesEveryFormAndRefusesTheRest) {
    // Accepted texts come back normalised: com30 gives COM30, and a UDP address without a port
    // gets port 5000. COM0 and COM31 lie just outside the accepted COM numbers.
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
        // Octal to other tools, so neither form is guessed.
        {"udp:010.0.0.1", nullptr},
        {"udp:10.0.0.01", nullptr},
        {"udp:10.0.0.0", "udp:10.0.0.0:5000"},
        // Addresses that reach no single device, or every device at once.
        {"udp:255.255.255.255", nullptr},
        {"udp:0.0.0.0", nullptr},
        {"udp:224.0.0.1", nullptr},
        {"udp:239.255.255.250:1900", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto link = LinkAddress::Parse(c.text, error);
        if (c.parsed == nullptr) {
            EXPECT_FALSE(link) << c.text;
            EXPECT_FALSE(error.empty()) << c.text;
        } else {
            // This has to be an ASSERT: the next line dereferences the link, which is empty after
            // a refusal.
            ASSERT_TRUE(link) << c.text << ": " << error;
            EXPECT_EQ(link->Text(), c.parsed);
        }
    }
}

TEST(LinkAddress, NonDeviceAddresses_SayWhatTheyAre) {
    std::string error;
    EXPECT_FALSE(LinkAddress::ParseUdp("255.255.255.255", error));
    EXPECT_NE(error.find("255.255.255.255 is the broadcast address"), std::string::npos) << error;
    EXPECT_FALSE(LinkAddress::Parse("udp:230.1.2.3", error));
    EXPECT_NE(error.find("230.1.2.3 is a multicast address"), std::string::npos) << error;
    // Loopback has no broadcast address (networks with one are tried in namespaces).
    EXPECT_FALSE(IsBroadcastRoute(0x7F000001u));
}

TEST(LinkAddress, OptionFormsTakeOnlyTheirOwnKind) {
    std::string error;
    EXPECT_FALSE(LinkAddress::ParseSerial("udp:10.0.0.5", error));
    EXPECT_FALSE(LinkAddress::ParseUdp("COM3", error));
    const auto udp = LinkAddress::ParseUdp("127.0.0.1:6000", error);
    ASSERT_TRUE(udp);
    // The first octet sits in the top byte: 127 is 0x7F and the final 1 is the lowest byte.
    EXPECT_EQ(udp->address, 0x7F000001u);
    EXPECT_EQ(udp->port, 6000);
}

}  // namespace
