/*
 * Lets Avahi run on Qt's event loop by giving it a table of functions for watches and timeouts. A
 * watch becomes two socket notifiers and a timeout becomes a timer; their signals call back into
 * Avahi. The objects have no parent, so they live until Avahi calls the matching free function. Qt
 * ties notifiers and timers to the thread that made them, so Avahi must be driven from that one
 * thread, with an event loop running.
 */
#include "daemon/videohub/AvahiQtPoll.h"

#include <avahi-common/timeval.h>

#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>

// Avahi names these types and leaves them to the poll's provider.
struct AvahiWatch {
    int fd = -1;
    // The event last delivered, stored before the callback so that Avahi can ask for it through
    // WatchEvents.
    AvahiWatchEvent happened{};
    AvahiWatchCallback callback = nullptr;
    void* userdata = nullptr;
    QSocketNotifier* read = nullptr;  // deleted later: Avahi may free a watch inside its callback
    QSocketNotifier* write = nullptr;
};

struct AvahiTimeout {
    QTimer* timer = nullptr;  // deleted later, as the notifiers are
    AvahiTimeoutCallback callback = nullptr;
    void* userdata = nullptr;
};

namespace {

void Dispatch(AvahiWatch* watch, AvahiWatchEvent event) {
    watch->happened = event;
    // The callback may free the watch: nothing of it is touched afterwards.
    watch->callback(watch, watch->fd, event, watch->userdata);
}

void WatchUpdate(AvahiWatch* watch, AvahiWatchEvent events) {
    watch->read->setEnabled((events & AVAHI_WATCH_IN) != 0);
    watch->write->setEnabled((events & AVAHI_WATCH_OUT) != 0);
}

AvahiWatch* WatchNew(const AvahiPoll*, int fd, AvahiWatchEvent events, AvahiWatchCallback callback,
                     void* userdata) {
    auto* watch = new AvahiWatch{fd, {}, callback, userdata, nullptr, nullptr};
    watch->read = new QSocketNotifier(fd, QSocketNotifier::Read);
    watch->write = new QSocketNotifier(fd, QSocketNotifier::Write);
    QObject::connect(watch->read, &QSocketNotifier::activated,
                     [watch] { Dispatch(watch, AVAHI_WATCH_IN); });
    QObject::connect(watch->write, &QSocketNotifier::activated,
                     [watch] { Dispatch(watch, AVAHI_WATCH_OUT); });
    // A new notifier starts enabled, so this switches off the directions Avahi did not ask for.
    WatchUpdate(watch, events);
    return watch;
}

AvahiWatchEvent WatchEvents(AvahiWatch* watch) {
    return watch->happened;
}

void WatchFree(AvahiWatch* watch) {
    for (QSocketNotifier* notifier : {watch->read, watch->write}) {
        // The notifiers outlive the watch until the event loop deletes them. Disabling and
        // disconnecting them first keeps their lambdas from using the deleted watch.
        notifier->setEnabled(false);
        notifier->disconnect();
        notifier->deleteLater();
    }
    delete watch;
}

// A null time switches the timeout off but keeps it for a later update.
void TimeoutUpdate(AvahiTimeout* timeout, const timeval* when) {
    if (when == nullptr) {
        timeout->timer->stop();
        return;
    }
    // avahi_age: microseconds since `when`, negative while it lies ahead.
    const AvahiUsec ahead = std::max<AvahiUsec>(0, -avahi_age(when));
    // Qt counts in milliseconds: 2,500,000 microseconds ahead starts a 2500 ms timer, and a time
    // already past gives 0. The cap of one day, 86,400,000 ms, keeps the value within an int.
    timeout->timer->start(static_cast<int>(std::min<AvahiUsec>(ahead / 1000, 24 * 3600 * 1000)));
}

AvahiTimeout* TimeoutNew(const AvahiPoll*, const timeval* when, AvahiTimeoutCallback callback,
                         void* userdata) {
    auto* timeout = new AvahiTimeout{new QTimer, callback, userdata};
    // Fires once for each start; Avahi sets a new time through TimeoutUpdate if it wants another
    // call.
    timeout->timer->setSingleShot(true);
    QObject::connect(timeout->timer, &QTimer::timeout,
                     [timeout] { timeout->callback(timeout, timeout->userdata); });
    TimeoutUpdate(timeout, when);
    return timeout;
}

void TimeoutFree(AvahiTimeout* timeout) {
    timeout->timer->stop();
    timeout->timer->disconnect();
    timeout->timer->deleteLater();
    delete timeout;
}

// The order follows AvahiPoll's fields. The leading null is its userdata, which these functions do
// not need because the state is in each watch and timeout.
const AvahiPoll kPoll{
    nullptr, WatchNew, WatchUpdate, WatchEvents, WatchFree, TimeoutNew, TimeoutUpdate, TimeoutFree,
};

}  // namespace

const AvahiPoll* QtAvahiPoll() {
    return &kPoll;
}
