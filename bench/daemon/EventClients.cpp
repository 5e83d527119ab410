/*
 * Opens a set of WebSocket connections and measures how long an event takes to reach them. The
 * constructor gives each socket a handler that stamps lastMessage_ on every message and, while
 * matches_ is set, the client's first matching one in arrived_. WaitQuiet watches the first of
 * these; Fanout sets the matcher, fires the trigger and collects the second. Both run short event
 * loops, between which they check their conditions.
 */
#include "bench/daemon/EventClients.h"

#include <QEventLoop>
#include <QNetworkRequest>
#include <QTimer>
#include <stdexcept>

EventClients::EventClients(const QUrl& url, const QByteArray& token, int count)
    : arrived_(static_cast<std::size_t>(count)) {
    QNetworkRequest request(url);
    if (!token.isEmpty()) {
        request.setRawHeader("Authorization", "Bearer " + token);
    }
    QEventLoop loop;
    int open = 0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) {
        auto socket = std::make_unique<QWebSocket>();
        // The loop is the context object, so this connection, with its references to locals, ends
        // when the constructor does.
        QObject::connect(socket.get(), &QWebSocket::connected, &loop, [&] {
            if (++open == count) {
                loop.quit();
            }
        });
        QObject::connect(socket.get(), &QWebSocket::textMessageReceived,
                         [this, i](const QString& message) {
                             lastMessage_ = Clock::now();
                             if (matches_ && !arrived_[i] && matches_(message)) {
                                 arrived_[i] = lastMessage_;
                                 --waiting_;
                             }
                         });
        socket->open(request);
        sockets_.push_back(std::move(socket));
    }
    QTimer::singleShot(std::chrono::seconds(10), &loop, &QEventLoop::quit);
    loop.exec();
    if (open != count) {
        throw std::runtime_error("only " + std::to_string(open) + " of " + std::to_string(count) +
                                 " WebSocket clients of " + url.toString().toStdString() +
                                 " connected");
    }
}

void EventClients::WaitQuiet(std::chrono::milliseconds gap) {
    const auto end = Clock::now() + std::chrono::seconds(10);
    // Counting from now makes a feed that is already silent wait one full gap too.
    lastMessage_ = Clock::now();
    while (Clock::now() - lastMessage_ < gap && Clock::now() < end) {
        QEventLoop loop;
        QTimer::singleShot(std::chrono::milliseconds(10), &loop, &QEventLoop::quit);
        loop.exec();
    }
}

std::vector<double> EventClients::Fanout(const std::function<void()>& trigger,
                                         const Matches& matches,
                                         std::chrono::milliseconds patience) {
    std::fill(arrived_.begin(), arrived_.end(), std::nullopt);
    waiting_ = static_cast<int>(arrived_.size());
    // Set before the trigger runs, so that a message handled during it counts as well.
    matches_ = matches;
    const auto start = Clock::now();
    trigger();
    const auto end = start + patience;
    while (waiting_ > 0 && Clock::now() < end) {
        QEventLoop loop;
        QTimer::singleShot(std::chrono::milliseconds(1), &loop, &QEventLoop::quit);
        loop.exec();
    }
    matches_ = nullptr;
    std::vector<double> ms;
    for (const auto& at : arrived_) {
        // Clients without an arrival are left out: 8 clients with 2 silent ones give 6 times, so
        // an index in the result need not be the client's number.
        if (at) {
            ms.push_back(std::chrono::duration<double, std::milli>(*at - start).count());
        }
    }
    return ms;
}
