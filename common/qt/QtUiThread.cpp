#include "common/qt/QtUiThread.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEvent>
#include <QSocketNotifier>
#include <cerrno>
#include <cstdint>

#include "common/serial/UniqueFd.h"

namespace {

const QEvent::Type kWorkEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class WorkEvent : public QEvent {
public:
    explicit WorkEvent(std::function<void()> work) : QEvent(kWorkEvent), work_(std::move(work)) {}

    void Run() const { work_(); }

private:
    std::function<void()> work_;
};

// Deletes a notifier once the event loop is back: it may be in the middle of its own activation.
struct DeleteLater {
    void operator()(QSocketNotifier* notifier) const {
        notifier->setEnabled(false);
        QObject::disconnect(notifier, nullptr, nullptr, nullptr);
        notifier->deleteLater();
    }
};

// An eventfd that the event loop watches: Signal() adds to its count, the loop's activation
// takes the count and runs the work once.
class QtUiSignal : public IUiSignal {
public:
    explicit QtUiSignal(std::function<void()> work)
        : event_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
          work_(std::make_shared<std::function<void()>>(std::move(work))) {
        notifier_.reset(new QSocketNotifier(event_.Get(), QSocketNotifier::Read));
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                         [fd = event_.Get(), work = work_] {
                             std::uint64_t count = 0;
                             while (::read(fd, &count, sizeof count) < 0 && errno == EINTR) {
                             }
                             // `work` is this lambda's own copy: it outlives a signal that
                             // the work destroys.
                             (*work)();
                         });
    }
    ~QtUiSignal() override = default;
    QtUiSignal(const QtUiSignal&) = delete;
    QtUiSignal& operator=(const QtUiSignal&) = delete;

    void Signal() override {
        const std::uint64_t one = 1;
        while (::write(event_.Get(), &one, sizeof one) < 0 && errno == EINTR) {
        }
    }

private:
    UniqueFd event_;
    std::shared_ptr<std::function<void()>> work_;
    std::unique_ptr<QSocketNotifier, DeleteLater> notifier_;  // after event_: goes first
};

}  // namespace

void QtUiThread::Post(std::function<void()> work) {
    // The event queue owns the event from here on, and deletes it after delivery or with the
    // receiver.
    QCoreApplication::postEvent(&receiver_, new WorkEvent(std::move(work)));
}

std::unique_ptr<IUiSignal> QtUiThread::MakeSignal(std::function<void()> work) {
    return std::make_unique<QtUiSignal>(std::move(work));
}

bool QtUiThread::Receiver::event(QEvent* event) {
    if (event->type() != kWorkEvent) {
        return QObject::event(event);
    }
    static_cast<WorkEvent*>(event)->Run();
    return true;
}
