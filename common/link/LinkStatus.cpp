/*
 * Tracks whether a connected device answers and words that as one status line. Replies and polls
 * mostly just set flags; the one-second tick evaluates them, moves the state and redraws.
 * Connected starts the timer, and Disconnected and Lost stop it.
 */
#include "common/link/LinkStatus.h"

#include <array>

namespace {

constexpr int kTickMs = 1000;

std::string TimeOfDay(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    std::array<char, 16> text{};
    std::strftime(text.data(), text.size(), "%H:%M:%S", &local);
    return text.data();
}

}  // namespace

// The answer time is rounded up to whole ticks: 1500 ms gives (1500 + 999) / 1000 = 2.
CLinkStatus::CLinkStatus(ITimerHost& timers, int timerId, int answerTimeMs, ILinkStatusView& view,
                         std::string idleText, Clock clock)
    : timers_(timers),
      timerId_(timerId),
      answerTicks_((answerTimeMs + kTickMs - 1) / kTickMs),
      view_(&view),
      idleText_(std::move(idleText)),
      clock_(std::move(clock)) {}

void CLinkStatus::Connected(const std::string& name, const std::string& devicePath) {
    where_ = devicePath.empty() || devicePath == name ? name : name + " (" + devicePath + ")";
    state_ = State::Waiting;
    // ReplyReceived and Asked set their flags in any state, so leftovers from before this
    // connection must go.
    replied_ = false;
    asked_ = false;
    ticksSinceConnect_ = 0;
    timers_.StartTimer(timerId_, kTickMs);
    Draw();
}

void CLinkStatus::Disconnected() {
    state_ = State::Idle;
    timers_.StopTimer(timerId_);
    Draw();
}

void CLinkStatus::Lost() {
    state_ = State::Lost;
    timers_.StopTimer(timerId_);
    Draw();
}

void CLinkStatus::OnTimer(int id) {
    if (id != timerId_ || state_ == State::Idle || state_ == State::Lost) {
        return;
    }
    ++ticksSinceConnect_;
    // A reply wins over both timeouts. The time kept is that of the tick that finds the flag, not
    // of the arrival.
    if (replied_) {
        replied_ = false;
        lastReply_ = clock_();
        state_ = State::Answering;
    } else if (state_ == State::Waiting && ticksSinceConnect_ >= answerTicks_) {
        state_ = State::Silent;
    } else if (state_ == State::Answering && asked_ && ++ticksAsked_ >= answerTicks_) {
        // Asked does not restart the count while a request is open, so frequent polling cannot put
        // this state off.
        state_ = State::Stopped;
    }
    Draw();
}

// Leaves `replied_` set by ReplyReceived, so the next tick stamps the time once more.
void CLinkStatus::FirstReply() {
    lastReply_ = clock_();
    state_ = State::Answering;
    Draw();
}

void CLinkStatus::Draw() {
    std::string text;
    switch (state_) {
        case State::Idle:
            text = idleText_;
            break;
        case State::Waiting:
            text = where_ + ": waiting for the device";
            break;
        case State::Answering:
            text = where_ + ": answering, last reply " + TimeOfDay(lastReply_);
            break;
        case State::Silent:
            text = where_ + ": no answer since connect";
            break;
        case State::Stopped:
            text = where_ + ": no answer since " + TimeOfDay(lastReply_);
            break;
        case State::Lost:
            text = where_ + ": connection lost";
            break;
    }
    // Views are called only when the text differs, so one swapped in by ShowIn gets nothing until
    // the next change.
    if (text != text_) {
        text_ = std::move(text);
        view_->ShowLinkStatus(text_);
        if (alsoView_ != nullptr) {
            alsoView_->ShowLinkStatus(text_);
        }
    }
}
