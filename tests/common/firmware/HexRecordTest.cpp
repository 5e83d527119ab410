/*
 * Checks the way from record text to bytes and back: parsing, the test for a well-formed record,
 * encoding, and the change of a filler's type. Expected values are written out by hand, so parser
 * and encoder do not merely confirm each other.
 */
#include "common/firmware/HexRecord.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ParseRecordText, DecodesPairsSkippingOtherCharacters) {
    const HexRecord record = ParseRecordText(":02 0000\r04 08\t00f2\n");
    ASSERT_EQ(record.length, 7u);
    EXPECT_EQ(record.bytes[0], 0x02);
    EXPECT_EQ(record.RecordType(), HexRecord::ExtendedLinearAddress);
    EXPECT_EQ(record.bytes[4], 0x08);
    EXPECT_EQ(record.bytes[6], 0xF2);
    EXPECT_TRUE(record.IsWellFormed());
}

// A colon discards what was decoded before it, so the AB adds no sixth byte. Seven digits make
// three pairs and the odd one is lost; 200 digits would make 100 bytes and are cut at kMaxBytes.
TEST(ParseRecordText, ColonRestarts_OddDigitDropped_LengthBounded) {
    EXPECT_EQ(ParseRecordText("AB:00000001FF").length, 5u);
    EXPECT_EQ(ParseRecordText(":00000001FF").bytes[0], 0x00);
    EXPECT_EQ(ParseRecordText(":0000000").length, 3u);
    EXPECT_EQ(ParseRecordText("").length, 0u);
    EXPECT_EQ(ParseRecordText(":" + std::string(200, 'A')).length, HexRecord::kMaxBytes);
}

TEST(HexRecord, WellFormedNeedsCountLengthAndChecksumToAgree) {
    EXPECT_TRUE(ParseRecordText(":00000001FF").IsWellFormed());
    EXPECT_FALSE(ParseRecordText(":00000001FE").IsWellFormed());    // checksum
    // The checksum fits here, as 02 + 01 + FD is 100 hex, so only the count can fail: two data
    // bytes need seven bytes in all, and there are six.
    EXPECT_FALSE(ParseRecordText(":0200000001FD").IsWellFormed());  // count says two data bytes
    EXPECT_FALSE(ParseRecordText(":0000").IsWellFormed());
}

TEST(EncodeRecord, UpperCaseDigitsAndOneLineFeed) {
    HexRecord record = ParseRecordText(":0400000500000000f7\r\n");
    record.UpdateChecksum();
    EXPECT_EQ(EncodeRecord(record), ":0400000500000000F7\n");
    EXPECT_EQ(EncodeRecord(HexRecord{}), ":\n");
}

TEST(RetypeFillerRecord, ChangesOnlyTypePairAndChecksumPair) {
    const std::string filler = ":10FF9C00A1B2C3D4E5F60718293A4B5C6D7E8F905D\n";
    const std::string retyped = RetypeFillerRecord(filler);
    ASSERT_EQ(retyped.size(), filler.size());
    // The type pair follows the colon, two count digits and four address digits, hence offset 7.
    EXPECT_EQ(retyped.substr(7, 2), "02");
    EXPECT_TRUE(ParseRecordText(retyped).IsWellFormed());
    for (std::size_t i = 0; i < filler.size(); ++i) {
        const bool typeOrChecksum =
            i == 7 || i == 8 || i == filler.size() - 3 || i == filler.size() - 2;
        if (!typeOrChecksum) {
            EXPECT_EQ(retyped[i], filler[i]) << "at " << i;
        }
    }
    // The type rises from 00 to 02, so the checksum falls by two, from 5D to 5B.
    EXPECT_EQ(retyped.substr(filler.size() - 3), "5B\n");
}

TEST(RetypeFillerRecord, TextThatIsNoRecordComesBackUnchanged) {
    EXPECT_EQ(RetypeFillerRecord(""), "");
    EXPECT_EQ(RetypeFillerRecord(":0000\n"), ":0000\n");
}

}  // namespace
