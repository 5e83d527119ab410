#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QTimer>
#include <array>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "daemon/DeviceLink.h"

// A switcher behind the links that a SiteDevice makes: its routes, what it received, and how
// it answers. Commands are answered from the event loop, as the real link does: confirmed
// (the state read first, then the answer), refused, or never confirmed; with `hold` they wait
// until the test releases them.
struct FakeSwitch {
    enum class Answer { Confirm, Refuse, Unconfirmed };
    std::array<int, 8> routes{1, 1, 1, 1, 1, 1, 1, 1};
    bool reachable = true;
    bool holdOpen = false;  // the first state read waits for OpenNow()
    bool hold = false;      // commands wait for Release()
    Answer answer = Answer::Confirm;
    std::vector<DeviceCommand> received;
    int opens = 0;
    class FakeSwitchLink* link = nullptr;

    QJsonObject State() const {
        QJsonArray r;
        for (const int input : routes) {
            r.append(input);
        }
        return {{QStringLiteral("name"), QStringLiteral("Fake")}, {QStringLiteral("routes"), r}};
    }
    void Release();
    void OpenNow();
    // The front panel: the change stamp moved and the link read the state again.
    void Panel(int output, int input);
    void Vanish(const std::string& reason = "the device does not answer");
};

class FakeSwitchLink : public QObject, public IDeviceLink {
public:
    FakeSwitchLink(FakeSwitch& device, Events events)
        : device_(device), events_(std::move(events)) {
        device_.link = this;
    }
    ~FakeSwitchLink() override {
        if (device_.link == this) {
            device_.link = nullptr;
        }
    }

    void Open() override {
        ++device_.opens;
        if (!device_.holdOpen) {
            QTimer::singleShot(0, this, [this] { Opened(); });
        }
    }
    void Opened() {
        if (device_.reachable) {
            events_.stateRead(device_.State());
        } else {
            events_.lost("the device does not answer");
        }
    }

    void Execute(const DeviceCommand& command,
                 std::function<void(const CommandOutcome&)> done) override {
        device_.received.push_back(command);
        held_.push_back([this, command, done] { Answer(command, done); });
        if (!device_.hold) {
            QTimer::singleShot(0, this, [this] { ReleaseOne(); });
        }
    }
    void ReleaseOne() {
        if (!held_.empty()) {
            auto next = std::move(held_.front());
            held_.pop_front();
            next();
        }
    }
    void Answer(const DeviceCommand& command,
                const std::function<void(const CommandOutcome&)>& done) {
        using Kind = DeviceCommand::Kind;
        switch (device_.answer) {
            case FakeSwitch::Answer::Confirm:
                if (command.kind == Kind::Route) {
                    device_.routes[static_cast<std::size_t>(command.output - 1)] = command.input;
                } else if (command.kind == Kind::RouteAll) {
                    device_.routes.fill(command.input);
                }
                events_.stateRead(device_.State());
                return done({true, "Set success!"});
            case FakeSwitch::Answer::Refuse:
                return done({false, "Set Fail!", CommandOutcome::Failure::Refused});
            case FakeSwitch::Answer::Unconfirmed:
                return done(
                    {false, "Set Fail! Waiting time out!", CommandOutcome::Failure::Unanswered});
        }
    }
    void Read() { events_.stateRead(device_.State()); }
    void Lose(const std::string& reason) { events_.lost(reason); }

private:
    FakeSwitch& device_;
    Events events_;
    std::deque<std::function<void()>> held_;
};

inline void FakeSwitch::Release() {
    if (link != nullptr) {
        link->ReleaseOne();
    }
}
inline void FakeSwitch::OpenNow() {
    if (link != nullptr) {
        link->Opened();
    }
}
inline void FakeSwitch::Panel(int output, int input) {
    routes[static_cast<std::size_t>(output - 1)] = input;
    if (link != nullptr) {
        link->Read();
    }
}
inline void FakeSwitch::Vanish(const std::string& reason) {
    reachable = false;
    if (link != nullptr) {
        link->Lose(reason);
    }
}

// Runs the event loop until `done` holds, for a few seconds at most.
inline bool RunUntil(const std::function<bool()>& done, int ms = 5000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Lets every answer that is due arrive.
inline void Settle() {
    for (int k = 0; k < 20; ++k) {
        QCoreApplication::processEvents();
    }
}
