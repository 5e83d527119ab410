/*
 * Pins the exact wording of serial port errors. One message joins a failed step, the system's text
 * for an errno value and the port number, and has a size limit; the others explain why a port
 * could not be opened.
 */
#include "common/serial/SerialErrorText.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

TEST(SerialErrorTextTest, ComposesStepSystemTextAndPort) {
    EXPECT_EQ(SerialErrorText("WriteFile()", EIO, 12),
              "WARNING:  WriteFile() Failed with the following error: \nInput/output error\nPort: "
              "12\n");
}

TEST(SerialErrorTextTest, LongText_CutToTheBoxBufferBeforeAWholeCharacter) {
    // 199 bytes fit with the terminator; a two-byte character across the edge goes whole.
    for (const std::string& filler :
         {std::string(300, 'x'), std::string("\xc3\xa9") + std::string(300, 'x'),
          std::string(150, 'x') + "\xc3\xa9\xc3\xa9\xc3\xa9"}) {
        for (std::size_t shift = 0; shift < 3; ++shift) {
            const std::string text = SerialErrorText(std::string(shift, 'y') + filler, EIO, 1);
            ASSERT_LE(text.size(), 199U);
            // 198 instead of 199 is allowed because a two-byte character across the edge is
            // dropped whole. A last byte of 0xc3 would be a lead byte without its continuation.
            EXPECT_GE(text.size(), 198U);
            EXPECT_NE(static_cast<unsigned char>(text.back()), 0xc3) << "split character";
            EXPECT_EQ(text.rfind("WARNING:  ", 0), 0U);
        }
    }
}

}  // namespace

TEST(OpenFailureTextTest, NamesTheDeviceAndWhatHelps) {
    EXPECT_EQ(OpenFailureText(9, "", ENOENT), "No serial device stands behind COM9.");
    // The reason is passed without its full stop; NoDeviceText adds it.
    EXPECT_EQ(NoDeviceText(4, "/x/com4 names /dev/ttyUSB3, which does not exist"),
              "COM4: /x/com4 names /dev/ttyUSB3, which does not exist.");
    const std::string denied = OpenFailureText(3, "/dev/ttyUSB0", EACCES);
    // Only the start is compared, so the advice that follows can be reworded.
    EXPECT_EQ(denied.rfind("COM3 (/dev/ttyUSB0): Permission denied.", 0), 0U) << denied;
    EXPECT_NE(denied.find("dialout"), std::string::npos) << denied;
    EXPECT_NE(OpenFailureText(3, "/dev/ttyUSB0", EBUSY).find("Another program holds the port."),
              std::string::npos);
}
