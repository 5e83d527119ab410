#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QWebSocket>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Many WebSocket clients of one event feed in one event loop, each noting when the message it
// waits for arrives.
class EventClients {
public:
    using Clock = std::chrono::steady_clock;
    using Matches = std::function<bool(const QString& message)>;

    // Opens `count` connections to `url` (`token` empty: no Authorization header) and waits until
    // all are open; throws when they are not within 10 s.
    EventClients(const QUrl& url, const QByteArray& token, int count);

    // Runs the event loop until no client has had a message for `gap` (what the feed sends new
    // clients has gone by), or for 10 s at most.
    void WaitQuiet(std::chrono::milliseconds gap);

    // Runs `trigger`, then the event loop until every client has had a message for which
    // `matches` holds, or `patience` is over: the milliseconds from the trigger to each client's
    // first such message (fewer entries than clients when some never came).
    std::vector<double> Fanout(const std::function<void()>& trigger, const Matches& matches,
                               std::chrono::milliseconds patience);

    QWebSocket& Client(int i) { return *sockets_[static_cast<std::size_t>(i)]; }

private:
    std::vector<std::unique_ptr<QWebSocket>> sockets_;
    Matches matches_;
    std::vector<std::optional<Clock::time_point>> arrived_;
    int waiting_ = 0;
    Clock::time_point lastMessage_ = Clock::now();
};
