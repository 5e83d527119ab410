#pragma once

#include <QObject>

#include "common/ui/UiThread.h"

// Runs posted work on the thread that constructed it (the GUI thread). Every received serial byte
// passes through Post(), so it is one queued call on a long-lived receiver and nothing more; Qt
// delivers queued calls to one receiver in the order they were posted.
class QtUiThread : public IUiThread {
public:
    QtUiThread() = default;
    QtUiThread(const QtUiThread&) = delete;
    QtUiThread& operator=(const QtUiThread&) = delete;

    void Post(std::function<void()> work) override;

private:
    QObject receiver_;
};
