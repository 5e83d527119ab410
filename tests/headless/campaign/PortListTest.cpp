/*
 * Checks how a text such as "COM1-COM4,COM7" becomes a list of port numbers. Items are split at
 * commas, and a range counts up with both ends included. Anything malformed, out of range or
 * repeated refuses the whole text with an error.
 */
#include "headless/campaign/PortList.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST(PortListTest, RangesAndLists_GiveTheNumbersInOrder) {
    struct Case {
        const char* text;
        // An empty list marks a text that must be refused as running backwards.
        std::vector<unsigned> numbers;
    };
    const Case cases[] = {
        {"COM1-COM4", {1, 2, 3, 4}},
        {"com1-4", {1, 2, 3, 4}},
        {"COM7", {7}},
        {" COM3 , COM5,COM9-COM10 ", {3, 5, 9, 10}},
        {"COM30-COM30", {30}},
        {"COM12-COM10", {}},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto numbers = ParseComList(c.text, error);
        if (c.numbers.empty()) {
            EXPECT_FALSE(numbers) << c.text;
            EXPECT_THAT(error, HasSubstr("runs backwards"));
        } else {
            ASSERT_TRUE(numbers) << c.text << ": " << error;
            EXPECT_EQ(*numbers, c.numbers) << c.text;
        }
    }
}

TEST(PortListTest, AnythingElse_IsRefusedWithItsItem) {
    // "1-4" is refused although "com1-4" is accepted: only the second number may drop the prefix.
    for (const char* text :
         {"", " ", "COM0", "COM31", "COM1-COM31", "COM", "COM1-", "-COM3", "1-4", "COM1,,COM2",
          "COM1-COM2-COM3", "COMx", "COM001", "/dev/ttyS0", "COM+1", "COM1 -COM2x"}) {
        std::string error;
        EXPECT_FALSE(ParseComList(text, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
    std::string error;
    // The range already covers 3, so a repeat is found across items, not just between equal texts.
    EXPECT_FALSE(ParseComList("COM1-COM4,COM3", error));
    EXPECT_EQ(error, "COM3 is given twice");
}

}  // namespace
