/*
 * Turns the service's changes of state into sd_notify messages, each sent through Send(). Once
 * StartWatchdog() has found an interval, a timer in the event loop repeats the ping until
 * Stopping() ends it.
 */
#include "daemon/SystemdNotify.h"

#include <systemd/sd-daemon.h>

#include <chrono>
#include <ctime>

#include "daemon/Log.h"

namespace {

void Send(const std::string& state) {
    // The 0 leaves NOTIFY_SOCKET in the environment, where later calls need it again.
    sd_notify(0, state.c_str());
}

}  // namespace

SystemdNotify::SystemdNotify(QObject* parent) : QObject(parent) {
    watchdog_.setTimerType(Qt::CoarseTimer);
    connect(&watchdog_, &QTimer::timeout, this, [] { Send("WATCHDOG=1"); });
}

void SystemdNotify::Ready() {
    Send("READY=1");
}

void SystemdNotify::Reloading() {
    // systemd takes the time of the reload's start from MONOTONIC_USEC.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Seconds and nanoseconds become microseconds: 12 s and 345678 ns give 12000345.
    const long long usec = static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
    Send("RELOADING=1\nMONOTONIC_USEC=" + std::to_string(usec));
}

void SystemdNotify::Stopping() {
    watchdog_.stop();
    Send("STOPPING=1");
}

void SystemdNotify::Status(const std::string& text) {
    if (text == status_) {
        return;
    }
    status_ = text;
    Send("STATUS=" + text);
}

void SystemdNotify::StartWatchdog() {
    uint64_t usec = 0;
    if (sd_watchdog_enabled(0, &usec) <= 0 || usec == 0) {
        return;
    }
    const auto half =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::microseconds(usec / 2));
    // An interval of 30000000 us gives a ping every 15000 ms. One below 2000 us would round to 0,
    // a timer that fires without pause, hence the floor of 1 ms.
    watchdog_.start(std::max(half, std::chrono::milliseconds(1)));
    Send("WATCHDOG=1");
    LogLine(LogLevel::Info, "watchdog ping every " + std::to_string(half.count()) + " ms");
}
