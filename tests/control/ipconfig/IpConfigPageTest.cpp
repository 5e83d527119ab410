/*
 * Checks the IP settings page between a device reply and the frame that saves it. A reply is a
 * 19-byte record: 6 bytes of MAC, 4 each of host address, net mask and router address, and a DHCP
 * flag. Showing it fills the view; saving takes the addresses from the view and the MAC from the
 * record. Before sending, a save is refused for incomplete addresses and, when it would go over
 * the network, has to be confirmed.
 */
#include "control/ipconfig/CIpConfigPage.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "control/network/Ipv4Address.h"
#include "tests/control/ipconfig/FakeIpConfigView.h"
#include "tests/control/network/NetworkFakes.h"
#include "tests/support/PageFixture.h"

namespace {

using ::testing::ElementsAre;

// The record of "@ 40 00 11 22 33 44 55 c0 a8 01 0a ff ff ff 00 c0 a8 01 01 00 #".
constexpr std::array<std::uint8_t, 19> kRecord{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0xc0,
                                               0xa8, 0x01, 0x0a, 0xff, 0xff, 0xff, 0x00,
                                               0xc0, 0xa8, 0x01, 0x01, 0x00};
// The save frame has no spaces after "@" and "T" or before "#", unlike the reply it answers.
constexpr const char* kSavedRecord =
    "@T40 00 11 22 33 44 55 c0 a8 01 0a ff ff ff 00 c0 a8 01 01 00#";

class IpConfigPageTest : public ::testing::Test, protected PageEnvironment {
protected:
    IpConfigPageTest() { links.serialOpen = 1; }

    // Does what a reply does: the record is stored first, as ShowIpConfig draws from it.
    void Receive(std::array<std::uint8_t, 19> record) {
        device.netRecord = record;
        page.ShowIpConfig();
    }

    FakeIpConfigView view;
    CIpConfigPage page{context, view};
};

TEST_F(IpConfigPageTest, Reply_ShowsMacAddressesAndDhcp) {
    Receive(kRecord);
    EXPECT_EQ(view.mac, "00 : 11 : 22 : 33 : 44 : 55");
    EXPECT_EQ(ipv4::ToDotted(view.Address(ipctl::kHostAddress)), "192.168.1.10");
    EXPECT_EQ(ipv4::ToDotted(view.Address(ipctl::kNetMask)), "255.255.255.0");
    EXPECT_EQ(ipv4::ToDotted(view.Address(ipctl::kRouterAddress)), "192.168.1.1");
    EXPECT_FALSE(view.dhcp);
    EXPECT_TRUE(view.enabled);

    auto dhcpOn = kRecord;
    // 0xab checks that hex letters in the MAC are shown in upper case, though the frames use lower
    // case.
    dhcpOn[0] = 0xab;
    dhcpOn[18] = 0x01;
    Receive(dhcpOn);
    EXPECT_EQ(view.mac, "AB : 11 : 22 : 33 : 44 : 55");
    EXPECT_TRUE(view.dhcp);
    EXPECT_FALSE(view.enabled);
}

TEST_F(IpConfigPageTest, SaveAfterReply_SendsTheRecordBackLetterForLetter) {
    Receive(kRecord);
    page.SaveIpConfig();
    ASSERT_THAT(sender.sent, ElementsAre(kSavedRecord));
    // Four characters of "@T40", 19 bytes of three characters with their leading space, and "#": 4
    // + 57 + 1 = 62.
    EXPECT_EQ(sender.sent[0].size(), 62u);
}

TEST_F(IpConfigPageTest, TickingDhcp_DisablesAddressesAndSavesOne_WithTheShownAddresses) {
    Receive(kRecord);
    view.SetAddress(ipctl::kHostAddress, ipv4::FromOctets({10, 1, 2, 3}));
    view.dhcp = true;
    page.ApplyDhcpChoice();
    EXPECT_FALSE(view.enabled);
    // Ticking the box writes the flag into the record at once. The host address, whose first byte
    // is at index 6, is only taken over by the save.
    EXPECT_EQ(device.netRecord[18], 1);
    EXPECT_EQ(device.netRecord[6], 0xc0);  // addresses wait for "Save IP Config"
    page.SaveIpConfig();
    EXPECT_THAT(sender.sent,
                ElementsAre("@T40 00 11 22 33 44 55 0a 01 02 03 ff ff ff 00 c0 a8 01 01 01#"));

    view.dhcp = false;
    page.ApplyDhcpChoice();
    EXPECT_TRUE(view.enabled);
    EXPECT_EQ(device.netRecord[18], 0);
}

// Without a reply the record is all zeros, so the MAC goes out as zeros; the mask comes from the
// view.
TEST_F(IpConfigPageTest, SaveBeforeAnyReply_SendsZeroMacAndDhcpOff) {
    view.SetAddress(ipctl::kNetMask, ipv4::FromOctets({255, 255, 0, 0}));
    page.SaveIpConfig();
    EXPECT_THAT(sender.sent,
                ElementsAre("@T40 00 00 00 00 00 00 00 00 00 00 ff ff 00 00 00 00 00 00 00#"));
}

TEST_F(IpConfigPageTest, SaveOverTheNetwork_AsksFirstWithNoAsDefault_OverSerialNot) {
    constexpr const char* kQuestion =
        "?no The device is reached over the network: a new address can cut the link. Save IP "
        "Config?";
    Receive(kRecord);
    links.serialOpen = 0;
    links.networkOn = 1;
    view.SetAddress(ipctl::kHostAddress, ipv4::FromOctets({10, 1, 2, 3}));
    // The first save is declined and the second accepted.
    boxes.answers = {false, true};
    page.SaveIpConfig();
    EXPECT_TRUE(sender.sent.empty());
    EXPECT_EQ(device.netRecord[6], 0xc0);  // a No changes nothing
    page.SaveIpConfig();
    EXPECT_THAT(boxes.shown, ElementsAre(kQuestion, kQuestion));
    EXPECT_THAT(sender.sent,
                ElementsAre("@T40 00 11 22 33 44 55 0a 01 02 03 ff ff ff 00 c0 a8 01 01 00#"));

    // Both links are on now. The counts below stay at two questions and grow to two frames, so the
    // cable save asked nothing.
    links.serialOpen = 1;  // serial wins: the frame goes by cable, nothing to cut
    page.SaveIpConfig();
    EXPECT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(sender.sent.size(), 2u);
}

// A blank field would read as 0: the save is refused before the network question and the
// record keeps what it held.
TEST_F(IpConfigPageTest, AddressWithBlankFields_IsRefusedWithABoxThatNamesIt) {
    const struct {
        std::set<int> incomplete;
        const char* named;
    } cases[] = {
        {{ipctl::kHostAddress}, "the Host IP Address has"},
        {{ipctl::kNetMask, ipctl::kRouterAddress}, "the Net Mask and Router IP Address have"},
        {{ipctl::kHostAddress, ipctl::kNetMask, ipctl::kRouterAddress},
         "the Host IP Address, Net Mask and Router IP Address have"},
    };
    Receive(kRecord);
    // Over the network a complete save would ask its question, so a single box in the list proves
    // that the blank check comes first.
    links.networkOn = 1;
    links.serialOpen = 0;
    for (const auto& c : cases) {
        boxes.shown.clear();
        view.incomplete = c.incomplete;
        view.SetAddress(ipctl::kHostAddress, ipv4::FromOctets({9, 0, 0, 0}));
        page.SaveIpConfig();
        EXPECT_THAT(boxes.shown,
                    ElementsAre(std::string("Nothing was saved: ") + c.named +
                                " empty fields. Fill in all four numbers of an address, or press "
                                "Get IP Config to show the device's own."));
        EXPECT_TRUE(sender.sent.empty());
        EXPECT_EQ(device.netRecord, kRecord);
    }
}

TEST_F(IpConfigPageTest, GetIpConfig_SendsReadRequest) {
    page.RequestIpConfig();
    EXPECT_THAT(sender.sent, ElementsAre("@ R 40 #"));
}

}  // namespace
