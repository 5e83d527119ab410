/*
 * Checks how adapter details are derived from udev properties, how a device is matched to its
 * by-id link, and which paths give no adapter. Each row of the property table goes through
 * FromProperties and its result through AdapterDescription, so the fields and the one-line text
 * are checked together. The link test builds its own temporary directory, while the last test also
 * looks up devices of the machine.
 */
#include "common/serial/AdapterInfo.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/support/Pty.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using adapterinfo::detail::FromProperties;

namespace {

// What udev reports for a common adapter, with and without its daemon's encoded names, and what
// the operator sees of it.
TEST(AdapterInfoTest, PropertiesOfAnAdapter_GiveItsNamesAndItsOneLineDescription) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> properties;
        AdapterInfo expected;
        const char* description;
    };
    // An encoded name wins over the plain one: the first row yields "FT232R USB UART", not the
    // form with underscores. Padding is trimmed, and the description leaves out what is unknown
    // together with its punctuation, so a lone serial number gives "serial 77" without a comma.
    const Case cases[] = {
        {"udev daemon",
         {{"ID_VENDOR", "FTDI"},
          {"ID_VENDOR_ENC", "FTDI"},
          {"ID_MODEL", "FT232R_USB_UART"},
          {"ID_MODEL_ENC", "FT232R\\x20USB\\x20UART"},
          {"ID_SERIAL_SHORT", "A50285BI"},
          {"ID_VENDOR_ID", "0403"},
          {"ID_MODEL_ID", "6001"},
          {"ID_USB_INTERFACE_NUM", "00"}},
         {"/dev/ttyUSB0", "", "FTDI", "FT232R USB UART", "A50285BI", "0403", "6001", "00"},
         "FTDI FT232R USB UART (0403:6001), serial A50285BI"},
        {"sysfs attributes only, padded",
         {{"ID_VENDOR", "Silicon Labs "}, {"ID_MODEL", "CP2102"}},
         {"/dev/ttyUSB0", "", "Silicon Labs", "CP2102", "", "", "", ""},
         "Silicon Labs CP2102"},
        {"names from the hardware database",
         {{"ID_VENDOR_FROM_DATABASE", "QinHeng Electronics"},
          {"ID_MODEL_FROM_DATABASE", "CH340 serial converter"},
          {"ID_VENDOR_ID", "1a86"},
          {"ID_MODEL_ID", "7523"}},
         {"/dev/ttyUSB0", "", "QinHeng Electronics", "CH340 serial converter", "", "1a86", "7523",
          ""},
         "QinHeng Electronics CH340 serial converter (1a86:7523)"},
        {"a serial number alone",
         {{"ID_SERIAL_SHORT", "77"}},
         {"/dev/ttyUSB0", "", "", "", "77", "", "", ""},
         "serial 77"},
        {"nothing known", {}, {"/dev/ttyUSB0", "", "", "", "", "", "", ""}, ""},
    };
    for (const Case& c : cases) {
        const AdapterInfo info = FromProperties("/dev/ttyUSB0", c.properties);
        EXPECT_EQ(info, c.expected) << c.what;
        EXPECT_EQ(AdapterDescription(info), c.description) << c.what;
    }
    // Only a backslash, an x and two hex digits are decoded: \x2f becomes a slash, while the
    // cut-off \x2 and the non-hex \xzz stay as they are.
    EXPECT_EQ(adapterinfo::detail::DecodeUdevText("a\\x2fb\\x2\\xzz"), "a/b\\x2\\xzz");
}

TEST(AdapterInfoTest, ByIdName_IsTheEntryNamingTheSameDevice) {
    TempDir dir;
    const std::string device = dir.Write("ttyUSB3", "");
    const std::string other = dir.Write("ttyUSB4", "");
    fs::create_directory(dir.Path("by-id"));
    fs::create_symlink(device, dir.Path("by-id/usb-FTDI_FT232R_USB_UART_A5-if00-port0"));
    // With a second entry for another device, the match has to come from the link's target, not
    // from the directory merely having an entry.
    fs::create_symlink(other, dir.Path("by-id/usb-Other_B6-if00-port0"));

    EXPECT_EQ(adapterinfo::detail::ByIdPath(device, dir.Path("by-id")),
              dir.Path("by-id/usb-FTDI_FT232R_USB_UART_A5-if00-port0"));
    fs::create_symlink(device, dir.Path("com3"));  // a port-map link names the same device
    EXPECT_EQ(adapterinfo::detail::ByIdPath(dir.Path("com3"), dir.Path("by-id")),
              dir.Path("by-id/usb-FTDI_FT232R_USB_UART_A5-if00-port0"));
    // A missing device or directory gives an empty path, not an exception.
    EXPECT_EQ(adapterinfo::detail::ByIdPath(dir.Path("missing"), dir.Path("by-id")), "");
    EXPECT_EQ(adapterinfo::detail::ByIdPath(device, dir.Path("no-such-dir")), "");
}

TEST(AdapterInfoTest, NoTerminalDeviceThatUdevKnows_GivesNoAdapter) {
    TempDir dir;
    Pty pty;
    // In turn: a pseudo-terminal, a regular file, a path that does not exist, a character device
    // that is no terminal, and an empty path.
    for (const std::string& path : {pty.SlavePath(), dir.Write("file", ""), dir.Path("missing"),
                                    std::string("/dev/null"), std::string()}) {
        EXPECT_EQ(LookUpAdapter(path), std::nullopt) << path;
    }
    // A terminal device of the kernel's own is known, with nothing to say about its maker.
    struct stat info {};
    // 5:0 is the device number of /dev/tty; where the node or its sysfs entry is absent, this part
    // is skipped.
    if (::stat("/dev/tty", &info) == 0 && fs::exists("/sys/dev/char/5:0")) {
        const auto tty = LookUpAdapter("/dev/tty");
        ASSERT_TRUE(tty.has_value());
        EXPECT_EQ(tty->devicePath, "/dev/tty");
        EXPECT_EQ(AdapterDescription(*tty), "");
    }
}

}  // namespace
