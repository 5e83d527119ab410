/*
 * Checks the rules for a device's net mask, host address and gateway. Each rule takes addresses as
 * 32-bit numbers and returns a problem text, which is empty when the value is accepted. The tables
 * therefore compare with an empty string or search for a telling phrase.
 */
#include "headless/NetRecordRules.h"

#include <gtest/gtest.h>

#include "headless/LinkAddress.h"

namespace {

// value() throws on a literal that does not parse, so a typing slip in a table cannot pass as some
// other address.
std::uint32_t A(const char* dotted) {
    return ParseIpv4(dotted).value();
}

TEST(NetRecordRules, MasksAreContiguousOnesFromTheLeft) {
    for (const char* mask :
         {"255.255.255.0", "255.255.255.252", "255.0.0.0", "128.0.0.0", "255.255.255.255"}) {
        EXPECT_EQ(NetMaskProblem(A(mask)), "") << mask;
    }
    for (const char* mask : {"255.0.255.0", "0.255.255.255", "255.255.255.1", "0.0.0.0"}) {
        EXPECT_NE(NetMaskProblem(A(mask)).find("is no net mask"), std::string::npos) << mask;
    }
}

TEST(NetRecordRules, HostAddressIsOneHostOfItsNetwork) {
    struct Case {
        const char* address;
        const char* mask;
        const char* problem;  // nullptr: accepted
    };
    const Case cases[] = {
        {"192.168.1.10", "255.255.255.0", nullptr},
        {"10.1.0.0", "255.255.0.0", "is the address of its network"},
        {"10.1.0.0", "255.0.0.0", nullptr},
        {"192.168.1.255", "255.255.255.0", "is the broadcast address of its network"},
        {"192.168.0.255", "255.255.254.0", nullptr},
        {"192.168.1.5", "255.255.255.255", "is the address of its network"},
        {"0.0.0.0", "255.255.255.0", "unspecified"},
        {"255.255.255.255", "255.255.255.0", "broadcast"},
        {"224.0.0.5", "255.255.255.0", "multicast"},
        {"127.0.0.1", "255.0.0.0", "loopback"},
        // A mask that is none says nothing about the address (refused on its own).
        {"192.168.1.0", "255.0.255.0", nullptr},
    };
    for (const auto& c : cases) {
        const std::string problem = HostAddressProblem(A(c.address), A(c.mask));
        if (c.problem == nullptr) {
            EXPECT_EQ(problem, "") << c.address << "/" << c.mask;
        } else {
            EXPECT_NE(problem.find(c.problem), std::string::npos)
                << c.address << "/" << c.mask << ": " << problem;
        }
    }
    EXPECT_EQ(GatewayProblem(0), "") << "no router";
    EXPECT_EQ(GatewayProblem(A("192.168.1.1")), "");
    EXPECT_NE(GatewayProblem(A("255.255.255.255")), "");
}

}  // namespace
