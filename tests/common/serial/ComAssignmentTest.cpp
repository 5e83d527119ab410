/*
 * Registers COM number links in a temporary port directory and checks which number each of two
 * adapters shows and what assigning a number does to the links. The adapter callback gives ftdi
 * first and plain second, so row 0 is ftdi and row 1 is plain. Links registered directly are
 * followed by Refresh before the rows are read; after Assign the rows are read straight away.
 */
#include "common/serial/ComAssignment.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/serial/PortMap.h"
#include "tests/support/Pty.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// Two adapters whose device nodes are files of the test's own, one with a by-id name.
class ComAssignmentTest : public ::testing::Test {
protected:
    ComAssignmentTest() {
        fs::create_directory(dev.Path("by-id"));
        fs::create_symlink(ftdi.devicePath, ftdi.byIdPath);
    }
    std::string LinkOf(unsigned n) const {
        std::error_code ec;
        // The target comes back as written, not resolved, so a by-id link and a device link stay
        // distinct; a missing link gives an empty string instead of throwing.
        return fs::read_symlink(fs::path(portmap::PortDirectory()) / ("com" + std::to_string(n)),
                                ec)
            .string();
    }

    TempPortDirectory ports;
    // Declared before the adapters, whose initializers write files into it.
    TempDir dev;
    AdapterInfo ftdi{dev.Write("ttyUSB0", ""),
                     dev.Path("by-id/usb-FTDI_A5-if00-port0"),
                     "FTDI",
                     "FT232R USB UART",
                     "A5",
                     "0403",
                     "6001",
                     "00"};
    AdapterInfo plain{dev.Write("ttyACM0", ""), "", "", "", "", "", "", ""};
    CComAssignment assignment{[this] { return std::vector<AdapterInfo>{ftdi, plain}; }};
};

TEST_F(ComAssignmentTest, Rows_ShowTheNumberWhoseLinkNamesEachAdapterHoweverSpelled) {
    ASSERT_TRUE(portmap::Register(4, ftdi.devicePath));
    assignment.Refresh();
    ASSERT_EQ(assignment.Rows().size(), 2U);
    EXPECT_EQ(assignment.Rows()[0].comNumber, 4U);
    EXPECT_EQ(assignment.Rows()[1].comNumber, std::nullopt);
    ASSERT_TRUE(portmap::Register(4, ftdi.byIdPath));
    assignment.Refresh();
    EXPECT_EQ(assignment.Rows()[0].comNumber, 4U);
}

TEST_F(ComAssignmentTest, Assign_LinksTheByIdNameAndLeavesTheAdapterOneNumber) {
    ASSERT_TRUE(portmap::Register(2, ftdi.devicePath));   // the adapter's number so far
    ASSERT_TRUE(portmap::Register(5, plain.devicePath));  // the number it is to take
    assignment.Refresh();
    std::string error;
    ASSERT_TRUE(assignment.Assign(0, 5, error)) << error;
    EXPECT_EQ(LinkOf(5), ftdi.byIdPath);
    EXPECT_EQ(LinkOf(2), "");
    EXPECT_EQ(assignment.Rows()[0].comNumber, 5U);
    // Number 5 moved from plain to ftdi, which leaves plain without one.
    EXPECT_EQ(assignment.Rows()[1].comNumber, std::nullopt);

    // Without a by-id name the device path is the best there is.
    ASSERT_TRUE(assignment.Assign(1, 30, error)) << error;
    EXPECT_EQ(LinkOf(30), plain.devicePath);

    // 0 and 31 lie just outside the numbers 1 to 30, and row 2 is past the two rows.
    for (const auto& [row, n] : {std::pair<std::size_t, unsigned>{0, 0}, {0, 31}, {2, 1}}) {
        EXPECT_FALSE(assignment.Assign(row, n, error)) << row << " " << n;
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
