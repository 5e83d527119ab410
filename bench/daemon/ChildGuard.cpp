#include "bench/daemon/ChildGuard.h"

#include <signal.h>

#include <array>
#include <atomic>
#include <stdexcept>

namespace {

// A fixed table, so that the handler reads it without locks or allocation.
std::array<std::atomic<pid_t>, 1024> children{};

constexpr std::array<int, 6> kSignals{SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGSEGV};

void EndChildren(int signal) {
    for (auto& child : children) {
        const pid_t pid = child.load();
        if (pid > 0) {
            kill(pid, SIGTERM);
        }
    }
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigaction(signal, &fallback, nullptr);
    raise(signal);
}

}  // namespace

namespace child_guard {

void Install() {
    // A child that ended early must not end the benchmark through its console pipe.
    signal(SIGPIPE, SIG_IGN);
    struct sigaction action {};
    action.sa_handler = EndChildren;
    sigemptyset(&action.sa_mask);
    for (const int s : kSignals) {
        sigaction(s, &action, nullptr);
    }
}

void Add(pid_t pid) {
    for (auto& child : children) {
        pid_t free = 0;
        if (child.compare_exchange_strong(free, pid)) {
            return;
        }
    }
    throw std::runtime_error("too many children for the benchmark's signal guard");
}

void Remove(pid_t pid) {
    for (auto& child : children) {
        pid_t expected = pid;
        if (child.compare_exchange_strong(expected, 0)) {
            return;
        }
    }
}

}  // namespace child_guard
