/*
 * Opens a raw pseudo-terminal and moves bytes through its non-blocking master side. Write() and
 * Read() share one pattern: try at once, and when nothing moves, poll for what is left of the
 * deadline. TempPortDirectory swaps XDG_CONFIG_HOME for its lifetime and then puts the old state
 * back.
 */
#include "tests/support/Pty.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace {

int MillisecondsLeft(std::chrono::steady_clock::time_point end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    // Never negative, because poll() takes a negative time-out as waiting for ever.
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

}  // namespace

Pty::Pty() {
    int master = -1;
    int slave = -1;
    char name[256] = {};
    termios raw{};
    cfmakeraw(&raw);
    if (::openpty(&master, &slave, name, &raw, nullptr) != 0) {
        return;
    }
    master_.Reset(master);
    slave_.Reset(slave);
    slavePath_ = name;
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
}

bool Pty::Write(std::string_view bytes, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!bytes.empty()) {
        const ssize_t n = ::write(master_.Get(), bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return false;
        }
        pollfd wait{master_.Get(), POLLOUT, 0};
        // Less than a whole millisecond left rounds to 0 and counts as time up. An interrupted
        // poll() returns -1 and goes round again.
        if (MillisecondsLeft(end) == 0 || ::poll(&wait, 1, MillisecondsLeft(end)) == 0) {
            return false;
        }
    }
    return true;
}

std::string Pty::Read(std::size_t count, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    std::string got;
    while (got.size() < count) {
        char buffer[4096];
        const ssize_t n =
            ::read(master_.Get(), buffer, std::min(sizeof buffer, count - got.size()));
        if (n > 0) {
            got.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            break;
        }
        pollfd wait{master_.Get(), POLLIN, 0};
        if (MillisecondsLeft(end) == 0 || ::poll(&wait, 1, MillisecondsLeft(end)) == 0) {
            break;
        }
    }
    return got;
}

// Ends after one whole window of `quiet` without a byte. With 200 ms, bytes that come at 150 ms
// are handed over at 200 ms, and a second window then has to stay empty until 400 ms.
std::string Pty::ReadUntilQuiet(std::chrono::milliseconds quiet) {
    std::string got;
    for (;;) {
        const std::string more = Read(4096, quiet);
        if (more.empty()) {
            return got;
        }
        got += more;
    }
}

int Pty::PendingInput() const {
    // Stays -1 when the ioctl fails, which tells a failure from an empty queue.
    int count = -1;
    ::ioctl(slave_.Get(), FIONREAD, &count);
    return count;
}

TempPortDirectory::TempPortDirectory() {
    if (const char* saved = std::getenv("XDG_CONFIG_HOME"); saved != nullptr) {
        saved_ = saved;
        // Tells a variable that was set but empty from one that was not set at all.
        hadSaved_ = true;
    }
    ::setenv("XDG_CONFIG_HOME", dir_.Root().c_str(), 1);
}

TempPortDirectory::~TempPortDirectory() {
    if (hadSaved_) {
        ::setenv("XDG_CONFIG_HOME", saved_.c_str(), 1);
    } else {
        ::unsetenv("XDG_CONFIG_HOME");
    }
}
