/*
 * Takes a serial and a network link through connecting, replying and disconnecting, and checks the
 * one line both feed through `inUse`. The flags in `links` and the status objects are separate, so
 * each step changes both, flag first.
 */
#include "control/main/LinkInUseStatus.h"

#include <gtest/gtest.h>

#include "tests/support/FakeTimers.h"

namespace {

struct LineView : ILinkStatusView {
    void ShowLinkStatus(const std::string& text) override { line = text; }
    std::string line;
};

// The links set their flags before their lines change, as the main dialog and Net Config do.
TEST(LinkInUseStatus, ShowsTheLineOfTheLinkThatFramesGoBy) {
    LinkState links;
    LineView shown;
    LineView netConfigPage;
    FakeTimerHost timers;
    CLinkInUseStatus inUse(links, shown, "Serial port not connected");
    CLinkStatus serial{timers, 1, 8000, shown, "Serial port not connected"};
    serial.ShowIn(inUse.SerialLine());
    CLinkStatus network{timers, 2, 8000, netConfigPage, "No device connected"};
    network.AlsoShowIn(inUse.NetworkLine());

    links.networkOn = 1;
    network.Connected("UDP", "10.0.0.21:5000");
    EXPECT_EQ(shown.line, "UDP (10.0.0.21:5000): waiting for the device");
    EXPECT_EQ(netConfigPage.line, shown.line);

    links.serialOpen = 1;
    serial.Connected("COM3", "/dev/ttyUSB0");
    // The reply arrives while serial has the line, so it must not show yet, but it must be
    // remembered: once serial closes, the network line reads "answering".
    network.ReplyReceived();
    EXPECT_EQ(shown.line, "COM3 (/dev/ttyUSB0): waiting for the device") << "serial wins";

    links.serialOpen = 0;
    serial.Disconnected();
    // rfind with position 0 tests for a prefix, leaving the text after "last reply" open.
    EXPECT_EQ(shown.line.rfind("UDP (10.0.0.21:5000): answering, last reply ", 0), 0U)
        << shown.line;

    links.networkOn = 0;
    network.Disconnected();
    EXPECT_EQ(shown.line, "Serial port not connected");
    EXPECT_EQ(netConfigPage.line, "No device connected");
}

}  // namespace
