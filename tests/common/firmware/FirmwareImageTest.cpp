/*
 * Checks which files a FirmwareImage accepts and what it holds afterwards. The load tests write
 * their bytes into a TempDir, load that file and compare the status, the stored lines or the SLG
 * flag. Many rows of the load table change one thing in a small valid firmware, so that a refusal
 * can be put down to that change. Later tests load several files into one image, and there the
 * order of loads matters because state carries over.
 */
#include "common/firmware/FirmwareImage.h"

#include <gtest/gtest.h>

#include <string>

#include "common/firmware/FirmwareSignatures.h"
#include "common/firmware/LineTable.h"
#include "common/firmware/SlgForm.h"
#include "common/firmware/TestFirmware.h"
#include "tests/support/TempDir.h"

namespace {

// The line table itself refuses a file of 16383 lines, so with this limit the caller's line count
// does not decide the status.
constexpr std::uint32_t kNoLimit = 16383;

// Changes the first match only, and returns the text as it was when there is none: a case built on
// a pattern that does not occur would load the unchanged firmware.
std::string Replaced(std::string text, std::string_view from, std::string_view to) {
    const auto at = text.find(from);
    if (at != std::string::npos) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// Gives the SLG form of a HEX text, with the filler bytes fixed at 0x11 so that the result is the
// same on every run. The folder is there because LineTable reads from a path.
std::string Slg(const std::string& hexText) {
    TempDir dir;
    LineTable table;
    table.Read(dir.Write("in.hex", hexText));
    return DeriveSlg(table, [] { return std::uint8_t{0x11}; }).text;
}

// One row of the load table. The name becomes part of the test's name, so it may hold only
// letters, digits and underscores; lineLimit is the highest line count still accepted.
struct LoadCase {
    const char* name;
    std::string bytes;
    std::uint32_t lineLimit;
    LoadStatus status;
};

class LoadFirmwareFileCase : public ::testing::TestWithParam<LoadCase> {};

// The status is checked twice, as returned and as kept by the image, so that the two cannot drift
// apart.
TEST_P(LoadFirmwareFileCase, GivesStatus) {
    TempDir dir;
    FirmwareImage image;
    EXPECT_EQ(image.LoadFirmwareFile(dir.Write("fw.hex", GetParam().bytes), GetParam().lineLimit),
              GetParam().status);
    EXPECT_EQ(image.Status(), GetParam().status);
}

const std::string kFive = MakeTestFirmware(5);

// Limits sit in pairs: kFive passes with a limit of 5 and fails with 4, and 16382 lines load where
// 16383 do not. Signatures are overwritten with as many zeros, so line lengths stay the same and
// cannot cause the refusal. Text after the last line feed is no line, which is why the extra end
// record passes and a first line without line feed fails. The sixty x's are no firmware either,
// but a line too long for its slot stops the reading first and gives NotMatch.
INSTANTIATE_TEST_SUITE_P(
    Acceptance, LoadFirmwareFileCase,
    ::testing::Values(
        LoadCase{"Valid", kFive, kNoLimit, LoadStatus::Accepted},
        LoadCase{"LowFirstLine", MakeTestFirmware(5, 0x0000), kNoLimit, LoadStatus::Accepted},
        LoadCase{"SlgForm", Slg(kFive), kNoLimit, LoadStatus::Accepted},
        LoadCase{"StartRecordLast", Replaced(kFive, ":00000001FF\n", ":0400000500000000F7\n"),
                 kNoLimit, LoadStatus::Accepted},
        LoadCase{"CrLf", Replaced(Replaced(kFive, "\n", "\r\n"), "FF\n", "FF\r\n"), kNoLimit,
                 LoadStatus::Accepted},
        LoadCase{"OtherFirstLine", Replaced(kFive, ":020000040800F2", ":020000040200F8"), kNoLimit,
                 LoadStatus::NotFirmware},
        LoadCase{"LowerCaseFirstLine", Replaced(kFive, ":020000040800F2", ":020000040800f2"),
                 kNoLimit, LoadStatus::NotFirmware},
        LoadCase{"FirstLineWithBlank", Replaced(kFive, ":020000040800F2", ":020000040800F2 "),
                 kNoLimit, LoadStatus::NotFirmware},
        LoadCase{"OtherLastLine", Replaced(kFive, ":00000001FF", ":00000001FE"), kNoLimit,
                 LoadStatus::NotFirmware},
        LoadCase{"LastLineWithoutLineFeed", kFive.substr(0, kFive.size() - 1), kNoLimit,
                 LoadStatus::NotFirmware},
        LoadCase{"TextAfterLastLine", kFive + ":00000001FF", kNoLimit, LoadStatus::Accepted},
        LoadCase{"MissingFirstSignature",
                 Replaced(kFive, kDefaultFirmwareSignatures[0], "000000000000"), kNoLimit,
                 LoadStatus::NotFirmware},
        LoadCase{"MissingSecondSignature",
                 Replaced(kFive, kDefaultFirmwareSignatures[1], "000000000000"), kNoLimit,
                 LoadStatus::NotFirmware},
        LoadCase{"MissingThirdSignature",
                 Replaced(kFive, kDefaultFirmwareSignatures[2], "00000000"), kNoLimit,
                 LoadStatus::NotFirmware},
        LoadCase{"SignatureSplitOverTwoLines",
                 Replaced(kFive, kDefaultFirmwareSignatures[2],
                          std::string(kDefaultFirmwareSignatures[2]).insert(4, "\n")),
                 kNoLimit, LoadStatus::NotFirmware},
        LoadCase{"ZeroByteInDataLine", Replaced(kFive, "C0DE2870", std::string("C0DE2870\0", 9)),
                 kNoLimit, LoadStatus::NotFirmware},
        LoadCase{"Empty", "", kNoLimit, LoadStatus::NotFirmware},
        LoadCase{"NoLineFeed", ":020000040800F2", kNoLimit, LoadStatus::NotFirmware},
        LoadCase{"LimitEqual", kFive, 5, LoadStatus::Accepted},
        LoadCase{"LimitOneOver", kFive, 4, LoadStatus::NotMatch},
        LoadCase{"LineOfFiftyCharacters", Replaced(kFive, "\n", std::string(36, '0') + "\n"),
                 kNoLimit, LoadStatus::NotMatch},
        LoadCase{"LargestTable", MakeTestFirmware(16382), kNoLimit, LoadStatus::Accepted},
        LoadCase{"OneLineTooMany", MakeTestFirmware(16383), kNoLimit, LoadStatus::NotMatch},
        LoadCase{"TooLongBeatsNotFirmware", std::string(60, 'x'), kNoLimit, LoadStatus::NotMatch}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(FirmwareImage, SlgFlagFollowsFirstLine_AndKeepsItWhenReadingStops) {
    TempDir dir;
    FirmwareImage image;
    ASSERT_EQ(image.LoadFirmwareFile(dir.Write("a.slg", Slg(kFive)), kNoLimit),
              LoadStatus::Accepted);
    EXPECT_TRUE(image.IsSlgForm());
    ASSERT_EQ(image.LoadFirmwareFile(dir.Write("big.hex", MakeTestFirmware(16383)), kNoLimit),
              LoadStatus::NotMatch);
    // Reading stopped at the table's limit, so the flag is still that of a.slg, although big.hex
    // is an ordinary HEX file. Only a file read to its end, as b.hex below, changes it.
    EXPECT_TRUE(image.IsSlgForm());
    ASSERT_EQ(image.LoadFirmwareFile(dir.Write("b.hex", kFive), kNoLimit), LoadStatus::Accepted);
    EXPECT_FALSE(image.IsSlgForm());
}

TEST(FirmwareImage, FailedOpenKeepsPreviousImage) {
    TempDir dir;
    FirmwareImage image;
    // A new image already counts one line, so the five expected after the failed open can only
    // come from a.hex.
    EXPECT_EQ(image.LineCount(), 1u);
    ASSERT_EQ(image.LoadFirmwareFile(dir.Write("a.hex", kFive), kNoLimit), LoadStatus::Accepted);
    EXPECT_EQ(image.LoadFirmwareFile(dir.Path("missing.hex"), kNoLimit), LoadStatus::CannotOpen);
    EXPECT_EQ(image.LineCount(), 5u);
    EXPECT_EQ(image.LineText(0), ":020000040800F2\n");
    EXPECT_EQ(image.LineText(4), ":00000001FF\n");
}

// The line limit is applied to a table that is already filled, so a caller must go by the status
// and not by the presence of lines.
TEST(FirmwareImage, RefusedFileStaysInTable) {
    TempDir dir;
    FirmwareImage image;
    ASSERT_EQ(image.LoadFirmwareFile(dir.Write("a.hex", kFive), 4), LoadStatus::NotMatch);
    EXPECT_EQ(image.LineCount(), 5u);
    // The first line is 15 characters and a line feed, so the second starts at offset 16; a record
    // of 16 data bytes is 43 characters and a line feed, 44 in all.
    EXPECT_EQ(image.LineText(1), kFive.substr(16, 44));
}

// A firmware build that places other signatures: its files are no firmware to the default
// signatures, and firmware once the image looks for that build's.
TEST(FirmwareImage, OtherBuildsSignatures_AreRefusedUntilTheImageLooksForThem) {
    const FirmwareSignatures other{"0123456789AB", "FEDCBA987654", "13572468"};
    TempDir dir;
    const std::string path = dir.Write("other.hex", MakeTestFirmware(5, 0x0800, other));
    FirmwareImage image;
    EXPECT_EQ(image.LoadFirmwareFile(path, kNoLimit), LoadStatus::NotFirmware);
    image.SetSignatures(other);
    EXPECT_EQ(image.LoadFirmwareFile(path, kNoLimit), LoadStatus::Accepted);
    // SetSignatures replaces the set and does not add to it: the default build, accepted
    // elsewhere, is now refused.
    EXPECT_EQ(image.LoadFirmwareFile(dir.Write("a.hex", kFive), kNoLimit), LoadStatus::NotFirmware);
}

// An empty result means the set can be used. Each bad set differs from the good one in a single
// signature, so each rule is tested alone; the last one holds a G, which is no hex digit.
TEST(FirmwareSignatures, OnlySixSixAndFourBytesOfUpperCaseHexStandIn) {
    EXPECT_EQ(SignatureProblem(DefaultFirmwareSignatures()), "");
    EXPECT_EQ(SignatureProblem({"0123456789AB", "FEDCBA987654", "13572468"}), "");
    EXPECT_NE(SignatureProblem({"0123456789", "FEDCBA987654", "13572468"}), "");    // five bytes
    EXPECT_NE(SignatureProblem({"0123456789AB", "FEDCBA987654", "1357246"}), "");   // half a byte
    EXPECT_NE(SignatureProblem({"0123456789ab", "FEDCBA987654", "13572468"}), "");  // lower case
    EXPECT_NE(SignatureProblem({"0123456789AB", "FEDCBA98765G", "13572468"}), "");
}

TEST(LoadStatusText, EveryStatusHasItsText) {
    EXPECT_EQ(LoadStatusText(LoadStatus::Accepted), "");
    EXPECT_EQ(LoadStatusText(LoadStatus::CannotOpen), "Load FW Fail!");
    EXPECT_EQ(LoadStatusText(LoadStatus::NotMatch), "FW is not match!");
    EXPECT_EQ(LoadStatusText(LoadStatus::NotFirmware), "File is not FW Stype!");
    // A value outside the four statuses above still gets a text.
    EXPECT_EQ(LoadStatusText(static_cast<LoadStatus>(7)), "Other Error!");
}

}  // namespace
