/*
 * Sets up the simulator and runs it on one thread. RunSwitcherSim parses the options, blocks the
 * signals, opens the serial line and the optional UDP side, then hands them to Loop. Loop polls
 * signals, serial line, standard input and UDP sockets, passes received data to the Device and
 * typed lines to the Console, and sends answers through Links. Timed work sits in the Scheduler,
 * which limits how long poll waits and is run after each round of input.
 */
#include "sim/Program.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/app/ProgramInfo.h"
#include "common/serial/PortMap.h"
#include "sim/Console.h"
#include "sim/Device.h"
#include "sim/Options.h"
#include "sim/PseudoTerminal.h"
#include "sim/SimInstances.h"
#include "sim/UdpPort.h"

namespace {

// Characters beyond this limit are dropped, and the shortened line is executed when its newline
// arrives.
constexpr std::size_t kMaxConsoleLine = 4096;

// Sends each answer back the way its request came. udp_ is null when no UDP address was given. A
// failed send becomes a trace event and does not stop the program.
class Links : public ILinks {
public:
    Links(PseudoTerminal& serial, UdpPort* udp, unsigned paceBaud, Trace& trace)
        : serial_(serial), udp_(udp), paceBaud_(paceBaud), trace_(trace) {}

    Clock::time_point Send(const Peer& peer, std::string_view text) override {
        std::string error;
        if (peer.kind == Peer::Kind::Serial) {
            // With pacing this blocks until the last byte has left, and the loop handles nothing
            // else meanwhile.
            const auto left = serial_.Write(text, paceBaud_, error);
            // Judged by the text, not by a result: the write may succeed and still report that
            // older, unread bytes were dropped.
            Report(error);
            return left;
        }
        if (udp_ != nullptr) {
            udp_->Send(peer, text, error);
            Report(error);
        }
        return Clock::now();
    }

private:
    void Report(const std::string& error) {
        if (!error.empty()) {
            trace_.Event(error);
        }
    }

    PseudoTerminal& serial_;
    UdpPort* udp_;
    unsigned paceBaud_;
    Trace& trace_;
};

// SIGINT, SIGTERM and SIGHUP (its terminal closed) arrive as readable data, so the loop ends
// cleanly between two events and the COM link goes with it.
int SignalFd() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    // signalfd only delivers signals that are blocked; otherwise their default action would end
    // the process before the loop could read them.
    sigprocmask(SIG_BLOCK, &set, nullptr);
    // Writing to a closed pipe then fails with an error instead of killing the process before it
    // has cleaned up.
    signal(SIGPIPE, SIG_IGN);
    return signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
}

// Waits without limit when nothing is scheduled. The time is rounded up, because 0.4 ms cut to 0
// would make the loop spin until the work is due. Overdue work gives 0, and waits over a minute
// are cut to 60000 ms, after which the loop simply calculates again.
int PollTimeout(const Scheduler& scheduler) {
    const auto due = scheduler.NextDue();
    if (!due) {
        return -1;
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now()).count();
    return wait < 0 ? 0 : static_cast<int>(std::min<long long>(wait, 60000));
}

class Loop {
public:
    Loop(const SimOptions& o, PseudoTerminal& serial, UdpPort* udp, Trace& trace)
        : options_(o),
          serial_(serial),
          udp_(udp),
          trace_(trace),
          links_(serial, udp, o.paceBaud, trace),
          device_(o, links_, scheduler_, trace),
          console_(device_, trace) {}

    int Run(int signalFd) {
        bool stdinOpen = true;
        std::vector<pollfd> fds;
        while (running_) {
            // Built anew each round, so that standard input drops out once it has ended; it would
            // otherwise stay readable and keep poll from waiting.
            fds.clear();
            fds.push_back({signalFd, POLLIN, 0});
            fds.push_back({serial_.Fd(), POLLIN, 0});
            if (stdinOpen) {
                fds.push_back({STDIN_FILENO, POLLIN, 0});
            }
            if (udp_ != nullptr) {
                for (int fd : udp_->Fds()) {
                    fds.push_back({fd, POLLIN, 0});
                }
            }
            // Done before poll, which may block for a long time.
            trace_.Flush();
            // An interrupted poll leaves the zeroed revents as they are, so the round goes on with
            // no input and only runs due work.
            if (poll(fds.data(), fds.size(), PollTimeout(scheduler_)) < 0 && errno != EINTR) {
                trace_.Event(std::string("poll: ") + std::strerror(errno));
                return 1;
            }
            for (const pollfd& p : fds) {
                // Any event counts, not just POLLIN: a hang-up on standard input must also lead to
                // a read, which then reports the end.
                if (p.revents == 0) {
                    continue;
                }
                if (p.fd == signalFd) {
                    trace_.Event("signal received, ending");
                    // Only stops the next round; the other inputs of this one and the due work are
                    // still handled.
                    running_ = false;
                } else if (p.fd == serial_.Fd()) {
                    ReadSerial();
                } else if (p.fd == STDIN_FILENO) {
                    stdinOpen = ReadConsole();
                } else {
                    ReadUdp(p.fd);
                }
            }
            scheduler_.RunDue(Clock::now());
        }
        return 0;
    }

    void Finish() {
        device_.Finish();
        trace_.Event("switcher-sim ended");
    }

private:
    void ReadSerial() {
        char buf[4096];
        const ssize_t n = read(serial_.Fd(), buf, sizeof buf);
        if (n > 0) {
            // The peer's turnaround counts from here; the line's own time comes on top.
            const auto arrival = Clock::now();
            if (options_.paceReceived) {
                // Sleeps until the bytes would have crossed the paced line, so the device sees
                // them late while `arrival` keeps the time of the read.
                serial_.TakeIn(static_cast<std::size_t>(n), options_.paceBaud);
            }
            device_.Receive(Peer::Serial(), std::string_view(buf, static_cast<std::size_t>(n)),
                            arrival);
        }
    }

    void ReadUdp(int fd) {
        std::string data;
        Peer from;
        if (udp_->Receive(fd, data, from)) {
            device_.Receive(from, data, Clock::now());
        }
    }

    // False once standard input has ended.
    bool ReadConsole() {
        char buf[1024];
        const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            return true;
        }
        if (n <= 0) {
            // A last line without a newline is still executed.
            if (!pending_.empty()) {
                // Execute stands first so that the line runs in any case, while a stop decided
                // earlier in the round is kept.
                running_ = console_.Execute(pending_) && running_;
                pending_.clear();
            }
            if (options_.exitOnStdinEof) {
                trace_.Event("end of input, ending");
                running_ = false;
            }
            return false;
        }
        // A command that ends the program also discards whatever was typed after it.
        for (ssize_t i = 0; i < n && running_; ++i) {
            if (buf[i] == '\n') {
                running_ = console_.Execute(pending_);
                pending_.clear();
            } else if (pending_.size() < kMaxConsoleLine) {
                pending_ += buf[i];
            }
        }
        return true;
    }

    const SimOptions& options_;
    PseudoTerminal& serial_;
    UdpPort* udp_;
    Trace& trace_;
    // Members are built in this order and destroyed in reverse: device_ is constructed from links_
    // and scheduler_, and console_ from device_, so their order must stay.
    Scheduler scheduler_;
    Links links_;
    Device device_;
    Console console_;
    std::string pending_;
    bool running_ = true;
};

}  // namespace

int RunSwitcherSim(int argc, char** argv) {
    const ParsedOptions parsed = ParseOptions(argc, argv);
    switch (parsed.outcome) {
        case ParsedOptions::Outcome::Help:
            std::fputs(UsageText(), stdout);
            return 0;
        case ParsedOptions::Outcome::Version:
            std::puts(VersionLine("switcher-sim").c_str());
            return 0;
        case ParsedOptions::Outcome::Error:
            std::fprintf(stderr, "switcher-sim: %s\nTry 'switcher-sim --help'.\n",
                         parsed.error.c_str());
            return 2;
        case ParsedOptions::Outcome::Run:
            break;
    }
    const SimOptions& o = parsed.options;
    Trace trace(o.quiet);
    // Blocked before any link exists, so a signal during set-up stays pending until the loop reads
    // it and the COM entry is still given back.
    const int signalFd = SignalFd();
    if (signalFd < 0) {
        // With the signals blocked and no descriptor to read them, SIGTERM would never end us.
        std::fprintf(stderr, "switcher-sim: signalfd: %s\n", std::strerror(errno));
        return 1;
    }
    if (o.paceBaud != 0) {
        // Pacing sleeps to deadlines 87 us apart; the default 50 us slack would blur them.
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    }

    std::string error;
    const auto serial = PseudoTerminal::Open(error);
    if (!serial) {
        std::fprintf(stderr, "switcher-sim: %s\n", error.c_str());
        return 1;
    }
    unsigned com = o.com;
    if (o.firstFreeCom) {
        // Only a proposal: Register examines the number again and refuses it if it has been taken
        // since.
        const auto firstFree = FirstFreeCom();
        if (!firstFree) {
            std::fprintf(stderr, "switcher-sim: no COM number from 1 to %u is free in %s\n",
                         portmap::kMaxComNumber, portmap::PortDirectory().c_str());
            return 1;
        }
        com = *firstFree;
    }
    if (com != 0 && !serial->Register(com, error)) {
        std::fprintf(stderr, "switcher-sim: %s\n", error.c_str());
        return 1;
    }
    std::unique_ptr<UdpPort> udp;
    if (!o.udpAddress.empty()) {
        udp = UdpPort::Open(o.udpAddress, o.udpPort, error);
        if (!udp) {
            std::fprintf(stderr, "switcher-sim: %s\n", error.c_str());
            // Leaving here destroys `serial`, which also undoes its registration.
            return 1;
        }
    }

    // Keeps references to the options, the serial line and the trace and a bare pointer to the UDP
    // side, so it is declared after them and destroyed first.
    Loop loop(o, *serial, udp.get(), trace);
    trace.Event("serial: " + serial->Path() +
                (com != 0 ? " as COM" + std::to_string(com) : std::string(" (no COM number)")) +
                (serial->Borrowed().empty()
                     ? std::string()
                     : " in place of the link to " + serial->Borrowed() + ", put back at the end"));
    if (udp) {
        trace.Event("udp: " + udp->Describe());
    }
    trace.Event(std::string(o.loader ? "loader" : "control") + " mode" +
                (o.loaderAfterMs != 0
                     ? ", the loader after " + std::to_string(o.loaderAfterMs) + " ms"
                     : std::string()) +
                ", faults: " + o.faults.Describe());
    trace.Event("ready");
    const int status = loop.Run(signalFd);
    // Also runs when poll failed and the status is 1.
    loop.Finish();
    close(signalFd);
    return status;
}
