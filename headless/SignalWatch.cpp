/*
 * Carries signals out of the signal handler through a socket pair: OnSignal writes the signal's
 * number as one byte, and a notifier on the read end passes each byte to the callback from the
 * event loop. Both ends are globals because a signal handler gets no object, which is why one
 * instance at a time can work.
 */
#include "headless/SignalWatch.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>

namespace {

// Written from the signal handler, read on the event loop's thread.
std::atomic<int> gWriteEnd{-1};

// Runs in signal context, so it keeps to an atomic load and write(). The socket doesn't block:
// with a full buffer the byte is dropped instead of hanging the program.
extern "C" void OnSignal(int signal) {
    const unsigned char byte = static_cast<unsigned char>(signal);
    const int fd = gWriteEnd.load();
    if (fd >= 0) {
        [[maybe_unused]] const auto written = ::write(fd, &byte, 1);
    }
}

int gReadEnd = -1;

}  // namespace

SignalWatch::SignalWatch(std::initializer_list<int> signalNumbers, std::function<void(int)> handler)
    : handler_(std::move(handler)), signals_(signalNumbers) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0) {
        return;
    }
    gReadEnd = fds[0];
    gWriteEnd = fds[1];
    notifier_ = std::make_unique<QSocketNotifier>(fds[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
        unsigned char byte = 0;
        // Reads until the socket is empty, so two SIGINTs waiting together make two calls.
        while (::read(gReadEnd, &byte, 1) == 1) {
            if (handler_) {
                handler_(byte);
            }
        }
    });
    for (const int s : signals_) {
        struct sigaction action {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        // No SA_RESTART: a blocking read (a question on the terminal) ends at once.
        action.sa_flags = 0;
        ::sigaction(s, &action, nullptr);
    }
}

SignalWatch::~SignalWatch() {
    // The signals are detached before the descriptors close, and the notifier goes before the
    // descriptor it watches.
    for (const int s : signals_) {
        std::signal(s, SIG_DFL);
    }
    notifier_.reset();
    const int write = gWriteEnd.exchange(-1);
    if (write >= 0) {
        ::close(write);
    }
    if (gReadEnd >= 0) {
        ::close(gReadEnd);
        gReadEnd = -1;
    }
}
