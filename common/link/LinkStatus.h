#pragma once

#include <ctime>
#include <functional>
#include <string>

#include "common/ui/TimerHost.h"

// Where a window shows its status line.
class ILinkStatusView {
public:
    virtual ~ILinkStatusView() = default;
    virtual void ShowLinkStatus(const std::string& text) = 0;
};

// The status line of one link: which port or address, the device behind it, and whether the
// device answers:
//
//   "COM3 (/dev/ttyUSB0): waiting for the device"         connected, nothing heard yet
//   "COM3 (/dev/ttyUSB0): answering, last reply 14:31:05"
//   "COM3 (/dev/ttyUSB0): no answer since connect"         nothing within the answer time
//   "UDP (192.0.2.7:5000): no answer since 14:31:05"      a poll unanswered for the answer time
//   "COM3 (/dev/ttyUSB0): connection lost"                 the device vanished; port closed
//
// The first reply after connect (or after a silence) shows at once; later replies are only
// counted as they arrive (one call per received byte or datagram costs a flag), and the line is
// redrawn once a second while connected, on timer `timerId` of `timers`, whose ticks
// the owner passes to OnTimer.
class CLinkStatus : public ITimerClient {
public:
    using Clock = std::function<std::time_t()>;

    CLinkStatus(
        ITimerHost& timers, int timerId, int answerTimeMs, ILinkStatusView& view,
        std::string idleText, Clock clock = [] { return std::time(nullptr); });

    void Connected(const std::string& name, const std::string& devicePath);
    void Disconnected();
    void Lost();
    void ReplyReceived() {
        replied_ = true;
        asked_ = false;
        if (state_ == State::Waiting || state_ == State::Silent || state_ == State::Stopped) {
            FirstReply();
        }
    }
    // A request that the device always answers (a poll) went out. A device that answered before
    // and then leaves it unanswered for the answer time has stopped answering. Requests that the
    // device may leave unanswered (writes without a confirmation) are not reported here.
    void Asked() {
        if (!asked_) {
            asked_ = true;
            ticksAsked_ = 0;
        }
    }

    void OnTimer(int id) override;

    // Where the line is drawn from now on, instead of the view it was made with (a window that
    // shows one of several links' lines chooses among them there).
    void ShowIn(ILinkStatusView& view) { view_ = &view; }
    // A second place that shows the same line.
    void AlsoShowIn(ILinkStatusView& view) { alsoView_ = &view; }

    const std::string& Text() const { return text_; }

private:
    enum class State { Idle, Waiting, Answering, Silent, Stopped, Lost };

    void Draw();
    void FirstReply();

    ITimerHost& timers_;
    const int timerId_;
    const int answerTicks_;
    ILinkStatusView* view_;
    ILinkStatusView* alsoView_ = nullptr;
    const std::string idleText_;
    Clock clock_;

    State state_ = State::Idle;
    std::string where_;
    bool replied_ = false;
    int ticksSinceConnect_ = 0;
    bool asked_ = false;
    int ticksAsked_ = 0;
    std::time_t lastReply_ = 0;
    std::string text_;
};
