#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <functional>
#include <initializer_list>
#include <memory>

// Turns SIGINT, SIGTERM and the like into a call on the event loop's thread, so that a program
// ends its work cleanly (ports released, "offline" published) instead of dying inside a system
// call. One instance per program; the signals' previous handlers come back when it goes.
class SignalWatch : public QObject {
    Q_OBJECT
public:
    SignalWatch(std::initializer_list<int> signalNumbers, std::function<void(int signal)> handler);
    ~SignalWatch() override;
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

private:
    std::function<void(int)> handler_;
    std::vector<int> signals_;
    std::unique_ptr<QSocketNotifier> notifier_;
};
