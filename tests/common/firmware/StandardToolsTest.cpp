// Files written by the standard Intel HEX writers of the distribution (srecord's srec_cat,
// binutils' objcopy) must load, and our encoder must agree with every record they write.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "common/firmware/FirmwareImage.h"
#include "common/firmware/FirmwareSignatures.h"
#include "common/firmware/HexRecord.h"
#include "tests/support/TempDir.h"

namespace {

// 2 KiB of a pattern with the signatures at a 16-byte boundary, so that a writer with 16-byte
// records keeps each inside one line.
std::string FirmwareBinary() {
    std::string bytes;
    for (int i = 0; i < 1024; ++i) {
        bytes += static_cast<char>(i * 37 & 0xFF);
    }
    for (const auto signature : kDefaultFirmwareSignatures) {
        for (std::size_t i = 0; i < signature.size(); i += 2) {
            bytes += static_cast<char>(std::stoi(std::string(signature.substr(i, 2)), nullptr, 16));
        }
    }
    bytes += std::string(1000, '\x5A');
    return bytes;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Writer {
    const char* name;
    const char* command;  // %in and %out are replaced by the paths
};

class StandardWriter : public ::testing::TestWithParam<Writer> {};

TEST_P(StandardWriter, FileLoadsAndEncoderAgreesLetterForLetter) {
    TempDir dir;
    const std::string in = dir.Write("fw.bin", FirmwareBinary());
    const std::string out = dir.Path("fw.hex");
    std::string command = GetParam().command;
    command.replace(command.find("%in"), 3, in);
    command.replace(command.find("%out"), 4, out);
    ASSERT_EQ(std::system((command + " 2>&1").c_str()), 0)
        << command << " failed: install srecord and binutils (scripts/deps.sh)";

    FirmwareImage image;
    ASSERT_EQ(image.LoadFirmwareFile(out, 16383), LoadStatus::Accepted);
    EXPECT_FALSE(image.IsSlgForm());

    std::istringstream lines(ReadAll(out));
    int compared = 0;
    for (std::string line; std::getline(lines, line); ++compared) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        HexRecord record = ParseRecordText(line);
        ASSERT_TRUE(record.IsWellFormed()) << line;
        EXPECT_EQ(EncodeRecord(record), line + "\n");
        record.bytes[record.length - 1] = 0;
        record.UpdateChecksum();
        EXPECT_EQ(EncodeRecord(record), line + "\n");
    }
    EXPECT_GT(compared, 100);
}

INSTANTIATE_TEST_SUITE_P(
    Writers, StandardWriter,
    ::testing::Values(Writer{"SrecCat",
                             "srec_cat '%in' -binary -offset 0x08000000 -o '%out' -intel -obs=16"},
                      Writer{"Objcopy",
                             "objcopy -I binary -O ihex --change-addresses=0x08000000 '%in' "
                             "'%out'"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
