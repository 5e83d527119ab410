#pragma once

#include <functional>
#include <utility>

// How a page's wait for the device ended: a reply ended it (or the release that follows a
// "Set success!" over the network), or the time-out did.
enum class WaitEnd { Answered, TimedOut };

// One page's wait for the device, for a command that sends through the page's own actions and
// needs to know when the device has had its say. Whether a "Set success!" came during the wait
// stays readable after its end.
class PageWait {
public:
    // One listener, told once at the end of each wait, after the page's own log line.
    void SetListener(std::function<void(WaitEnd)> listener) { listener_ = std::move(listener); }

    void Start() {
        waiting_ = true;
        setSucceeded_ = false;
    }
    void NoteSetSuccess() { setSucceeded_ = setSucceeded_ || waiting_; }
    void End(WaitEnd how) {
        if (!waiting_) {
            return;  // a reply with nothing waiting for it
        }
        waiting_ = false;
        if (listener_) {
            listener_(how);
        }
    }

    bool Waiting() const { return waiting_; }
    bool SetSucceeded() const { return setSucceeded_; }

private:
    std::function<void(WaitEnd)> listener_;
    bool waiting_ = false;
    bool setSucceeded_ = false;
};
