#include "common/qt/QtUiThread.h"

#include <QCoreApplication>
#include <QEvent>

namespace {

const QEvent::Type kWorkEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class WorkEvent : public QEvent {
public:
    explicit WorkEvent(std::function<void()> work) : QEvent(kWorkEvent), work_(std::move(work)) {}

    void Run() const { work_(); }

private:
    std::function<void()> work_;
};

}  // namespace

void QtUiThread::Post(std::function<void()> work) {
    // The event queue owns the event from here on, and deletes it after delivery or with the
    // receiver.
    QCoreApplication::postEvent(&receiver_, new WorkEvent(std::move(work)));
}

bool QtUiThread::Receiver::event(QEvent* event) {
    if (event->type() != kWorkEvent) {
        return QObject::event(event);
    }
    static_cast<WorkEvent*>(event)->Run();
    return true;
}
