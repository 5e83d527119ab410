/*
 * Tries a non-blocking connect on each resolved address in turn until one accepts, the list ends
 * or the patience runs out. Start resolves the name and queues TryNext; a connect still in
 * progress waits for its notifier, after which Writable ends the probe or queues TryNext again.
 * Outcomes pass through Finish, which closes the socket before it reports. Cancel drops the
 * callback, so a cancelled probe reports nothing.
 */
#include "daemon/mqtt/TcpProbe.h"

#include <netdb.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

TcpProbe::TcpProbe() {
    patience_.setSingleShot(true);
    connect(&patience_, &QTimer::timeout, this,
            [this] { Finish("no answer within " + std::to_string(kPatienceMs / 1000) + " s"); });
}

TcpProbe::~TcpProbe() {
    Close();
}

void TcpProbe::Start(const std::string& host, int port,
                     std::function<void(const std::string&)> done) {
    Cancel();
    done_ = std::move(done);
    addresses_.clear();
    lengths_.clear();
    next_ = 0;
    lastError_.clear();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    // A failed look-up leaves the address list empty, so the queued TryNext goes straight to
    // Finish with this text.
    if (rc != 0) {
        lastError_ = std::string("the name ") + host + " is not found: " + gai_strerror(rc);
    }
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        sockaddr_storage address{};
        std::memcpy(&address, a->ai_addr, std::min<std::size_t>(a->ai_addrlen, sizeof address));
        addresses_.push_back(address);
        lengths_.push_back(a->ai_addrlen);
    }
    if (found != nullptr) {
        freeaddrinfo(found);
    }
    // One limit for the addresses together, not one each; it starts after the look-up, whose time
    // does not count.
    patience_.start(kPatienceMs);
    // From the event loop, as the other outcomes.
    QTimer::singleShot(0, this, &TcpProbe::TryNext);
}

void TcpProbe::Cancel() {
    done_ = nullptr;
    patience_.stop();
    Close();
}

void TcpProbe::TryNext() {
    Close();
    // A TryNext still queued after Cancel or the timeout finds done_ empty, skips the loop and
    // ends in a Finish that calls nobody.
    while (done_ && next_ < addresses_.size()) {
        const std::size_t i = next_++;
        fd_ = socket(addresses_[i].ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd_ < 0) {
            lastError_ = std::strerror(errno);
            continue;
        }
        if (::connect(fd_, reinterpret_cast<const sockaddr*>(&addresses_[i]), lengths_[i]) == 0) {
            return Finish({});
        }
        if (errno == EINPROGRESS) {
            notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Write);
            connect(notifier_.get(), &QSocketNotifier::activated, this, &TcpProbe::Writable);
            return;
        }
        lastError_ = std::strerror(errno);
        Close();
    }
    Finish(lastError_.empty() ? std::string("the name has no address") : lastError_);
}

void TcpProbe::Writable() {
    int error = 0;
    socklen_t length = sizeof error;
    // Writable only means that the connect has ended; SO_ERROR tells whether it succeeded.
    if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
        error = errno;
    }
    if (error == 0) {
        return Finish({});
    }
    lastError_ = std::strerror(error);
    // Not from inside the notifier's own signal: the next address gets a notifier of its own.
    notifier_->setEnabled(false);
    QTimer::singleShot(0, this, &TcpProbe::TryNext);
}

void TcpProbe::Close() {
    if (notifier_) {
        notifier_->setEnabled(false);
        // Close can run inside this notifier's own signal, so the object is deleted later, from
        // the event loop.
        notifier_.release()->deleteLater();
    }
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
}

void TcpProbe::Finish(const std::string& error) {
    patience_.stop();
    Close();
    // done_ is emptied before the call, so that a callback that calls Start again keeps its new
    // callback.
    if (auto done = std::exchange(done_, nullptr)) {
        done(error);
    }
}
