/*
 * Drives a CLinkStatus through connects, replies and losses and compares the text it hands to the
 * view. The fixture registers status as the client of the fake timer host, so timers.Advance
 * brings on its ticks and no real time passes. The clock is separate: status reads now through a
 * lambda, so a test sets now before the step whose time it checks. The size of view.shown tells
 * whether a step redrew the line.
 */
#include "common/link/LinkStatus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/FakeTimers.h"

namespace {

class RecordingStatusView : public ILinkStatusView {
public:
    void ShowLinkStatus(const std::string& text) override { shown.push_back(text); }
    std::vector<std::string> shown;
};

class LinkStatusTest : public ::testing::Test {
protected:
    LinkStatusTest() { timers.SetClient(&status); }

    // 14:31:05 local time on whatever day; the line shows only the time of day.
    static std::time_t At(int hour, int minute, int second) {
        std::tm local{};
        // tm_year counts from 1900, so 126 is 2026, and tm_mon stays 0 for January. With tm_isdst
        // at -1, mktime works out daylight saving itself.
        local.tm_year = 126;
        local.tm_mday = 1;
        local.tm_hour = hour;
        local.tm_min = minute;
        local.tm_sec = second;
        local.tm_isdst = -1;
        return std::mktime(&local);
    }
    // Needs at least one shown text, since back() on an empty vector is undefined.
    const std::string& Line() const { return view.shown.back(); }

    FakeTimerHost timers;
    RecordingStatusView view;
    std::time_t now = At(14, 31, 5);
    // Declared last because it is built from timers and view, and members are initialised in the
    // order of declaration.
    CLinkStatus status{timers, 1, 8000, view, "Serial port not connected", [this] { return now; }};
};

TEST_F(LinkStatusTest, Connect_WaitsThenSaysNoAnswerAfterTheAnswerTime_OnlyOnce) {
    status.Connected("COM3", "/dev/ttyUSB0");
    EXPECT_EQ(Line(), "COM3 (/dev/ttyUSB0): waiting for the device");
    timers.Advance(7000);
    EXPECT_EQ(view.shown.size(), 1u) << "nothing to redraw while the text stays";
    // 7000 + 1000 reaches the 8000 given to the constructor.
    timers.Advance(1000);
    EXPECT_EQ(Line(), "COM3 (/dev/ttyUSB0): no answer since connect");
    timers.Advance(5000);
    EXPECT_EQ(view.shown.size(), 2u);

    now = At(14, 31, 19);
    status.ReplyReceived();  // a late answer still counts, at once
    EXPECT_EQ(Line(), "COM3 (/dev/ttyUSB0): answering, last reply 14:31:19");
}

TEST_F(LinkStatusTest, Replies_ShowTheTimeOfTheLastOne_LossAndDisconnectEndTheTicks) {
    status.Connected("COM3", "/dev/ttyUSB0");
    status.ReplyReceived();  // the first byte shows at once
    EXPECT_EQ(Line(), "COM3 (/dev/ttyUSB0): answering, last reply 14:31:05");
    now = At(14, 31, 6);
    for (int i = 0; i < 500; ++i) {
        status.ReplyReceived();  // the next ones are only counted
    }
    // Two texts so far: the waiting line and the first reply. The 500 later replies wait for the
    // next tick.
    EXPECT_EQ(view.shown.size(), 2u);
    timers.Advance(1000);
    EXPECT_EQ(Line(), "COM3 (/dev/ttyUSB0): answering, last reply 14:31:06");
    now = At(14, 31, 8);
    timers.Advance(2000);  // silent since: the time stays that of the last reply
    EXPECT_EQ(Line(), "COM3 (/dev/ttyUSB0): answering, last reply 14:31:06");

    status.Lost();
    EXPECT_EQ(Line(), "COM3 (/dev/ttyUSB0): connection lost");
    EXPECT_FALSE(timers.IsRunning(1));
    status.Connected("/dev/ttyACM0", "/dev/ttyACM0");  // a typed path names itself once
    EXPECT_EQ(Line(), "/dev/ttyACM0: waiting for the device");
    status.Disconnected();
    EXPECT_EQ(Line(), "Serial port not connected");
    EXPECT_FALSE(timers.IsRunning(1));
}

}  // namespace
