#pragma once

#include <QObject>

#include "common/ui/UiThread.h"

// Runs posted work on the thread that constructed it (the GUI thread). Each piece of work
// travels as one plain event to a long-lived receiver: cheaper than a queued call, which builds
// a slot object and a meta-call event around it. Qt delivers events posted to one receiver in
// the order they were posted. A signal is an event descriptor watched by the event loop, so
// that the hand-off of received serial bytes allocates nothing.
class QtUiThread : public IUiThread {
public:
    QtUiThread() = default;
    QtUiThread(const QtUiThread&) = delete;
    QtUiThread& operator=(const QtUiThread&) = delete;

    void Post(std::function<void()> work) override;
    std::unique_ptr<IUiSignal> MakeSignal(std::function<void()> work) override;

private:
    class Receiver : public QObject {
    protected:
        bool event(QEvent* event) override;
    };

    Receiver receiver_;
};
