/*
 * Provides the device's serial line as a pseudo-terminal: the simulator works on the master end,
 * and other programs open the slave end by its path or by the COM number under which Register
 * enters it. Write and TakeIn can sleep so that bytes take as long as on a real line of a given
 * speed. Failures come back as text in `error`, and the destructor gives the COM number back.
 */
#include "sim/PseudoTerminal.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/serial/PortMap.h"
#include "sim/SimInstances.h"

namespace {

// A line that nobody reads fills up; after this long its unread bytes are dropped, as a real
// line would lose them, so that the device never stalls on a port left closed.
constexpr int kWriteStallMs = 200;

// Reads errno, so call it before anything that may change it, such as the close calls on the error
// paths.
std::string SystemError(const char* step) {
    return std::string(step) + ": " + std::strerror(errno);
}

// Waits until `fd` takes more bytes; false when it does not within the stall limit.
bool WaitWritable(int fd) {
    pollfd p{fd, POLLOUT, 0};
    return poll(&p, 1, kWriteStallMs) > 0 && (p.revents & POLLOUT) != 0;
}

// Writes everything, in several pieces if need be. A true result can come with `error` set: the
// data went out, but older unread bytes were dropped to make room.
bool WriteSome(int master, int slave, const char* data, std::size_t size, std::string& error) {
    bool flushed = false;
    while (size > 0) {
        const ssize_t n = write(master, data, size);
        if (n > 0) {
            data += n;
            size -= static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            if (WaitWritable(master)) {
                continue;
            }
            // The line is emptied once per call; if it stalls again after that, the write is given
            // up.
            if (flushed) {
                error = "serial write: nobody reads the line";
                return false;
            }
            // What the master writes waits in the slave's input queue, so the flush has to go
            // through the slave end.
            tcflush(slave, TCIFLUSH);
            flushed = true;
            error = "serial: nobody reads the line; its unread bytes were dropped";
        } else {
            error = SystemError("serial write");
            return false;
        }
    }
    return true;
}

// Carries whole seconds over: 0.9 s plus 200000000 ns gives 1 s and 100000000 ns. `ns` must not be
// negative.
timespec Plus(timespec t, long long ns) {
    ns += t.tv_nsec;
    t.tv_sec += static_cast<time_t>(ns / 1000000000LL);
    t.tv_nsec = static_cast<long>(ns % 1000000000LL);
    return t;
}

long long Nanoseconds(const timespec& t) {
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

void SleepUntil(const timespec& deadline) {
    // The deadline is absolute, so sleeping again after a signal does not lengthen the wait.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

}  // namespace

std::unique_ptr<PseudoTerminal> PseudoTerminal::Open(std::string& error) {
    // O_NONBLOCK makes a full line fail with EAGAIN, on which the stall handling in WriteSome
    // depends.
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master < 0) {
        error = SystemError("posix_openpt");
        return nullptr;
    }
    char name[128];
    if (grantpt(master) != 0 || unlockpt(master) != 0 ||
        ptsname_r(master, name, sizeof name) != 0) {
        error = SystemError("pseudo-terminal set-up");
        close(master);
        return nullptr;
    }
    // The slave stays open for the object's whole life. Without an open slave, the master would
    // report a hang-up whenever the last program closed the port, and poll would return at once
    // each time.
    const int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios tio{};
    if (slave < 0 || tcgetattr(slave, &tio) != 0) {
        error = SystemError("pseudo-terminal open");
        close(master);
        if (slave >= 0) {
            close(slave);
        }
        return nullptr;
    }
    // Raw mode keeps the terminal layer from echoing frames back to the device and from
    // translating line ends. The speed set next is only what programs read back; it does not slow
    // the data.
    cfmakeraw(&tio);
    cfsetspeed(&tio, B115200);
    tcsetattr(slave, TCSANOW, &tio);
    return std::unique_ptr<PseudoTerminal>(new PseudoTerminal(master, slave, name));
}

PseudoTerminal::~PseudoTerminal() {
    // com_ is set only after a successful Register, so a refused number is not given back here.
    // The entry goes before the terminal it names is closed.
    if (com_ != 0) {
        GiveBack(com_, path_);
    }
    close(slave_);
    close(master_);
}

bool PseudoTerminal::Register(unsigned com, std::string& error) {
    // A link left behind by an instance that was killed is free to take, and the user's link to
    // a device that is not there is borrowed; one that another instance serves, or the user's
    // link to a device that is there, is not.
    const ComClaim claim = ClaimOf(com);
    const std::string number = "COM" + std::to_string(com);
    switch (claim.kind) {
        case ComClaim::Kind::OtherSim:
            error = number + " is taken: " + claim.link + " names " + claim.target +
                    ", which switcher-sim (process " + std::to_string(claim.holder) +
                    ") serves; choose another number or end that instance";
            return false;
        case ComClaim::Kind::Users:
            error = number + " is taken: " + claim.link +
                    (claim.target.empty()
                         ? std::string(" is not a link of switcher-sim's")
                         : " names " + claim.target + ", which no switcher-sim serves") +
                    "; it is the user's own and stays as it is: choose another number (--com "
                    "N, or --com free for the first free one)";
            return false;
        case ComClaim::Kind::Free:
        case ComClaim::Kind::Leftover:
        case ComClaim::Kind::Borrowed:
            break;
    }
    if (!RecordServing(com, path_, claim.previous) || !portmap::Register(com, path_)) {
        // The message is built before GiveBack, which could change errno. GiveBack then clears up
        // whichever of the two steps was done.
        error = SystemError(("registering " + number + " in " + portmap::PortDirectory()).c_str());
        GiveBack(com, path_);
        return false;
    }
    com_ = com;
    borrowed_ = claim.previous;
    return true;
}

Clock::time_point PseudoTerminal::Write(std::string_view text, unsigned paceBaud,
                                        std::string& error) {
    if (paceBaud == 0) {
        WriteSome(master_, slave_, text.data(), text.size(), error);
        return Clock::now();
    }
    // Ten bits per byte, with start and stop bit: 86805 ns at 115200 baud.
    const long long byteNs = 10LL * 1000000000LL / paceBaud;
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    // A byte reaches the far end once its ten bits have crossed the line.
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Each deadline is counted from the start, so late wake-ups do not add up: at 115200 baud
        // the third byte is due 260415 ns after it.
        SleepUntil(Plus(start, static_cast<long long>(i + 1) * byteNs));
        if (!WriteSome(master_, slave_, text.data() + i, 1, error)) {
            return Clock::now();
        }
    }
    return Clock::now();
}

void PseudoTerminal::TakeIn(std::size_t bytes, unsigned paceBaud) {
    if (paceBaud == 0) {
        return;
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Bytes that arrive while earlier ones are still crossing queue up behind them; after a pause
    // the count starts from now. 96 bytes at 115200 baud add 8333333 ns. Multiplying before
    // dividing keeps the rounding below 1 ns per call.
    inBusyUntilNs_ = std::max(inBusyUntilNs_, Nanoseconds(now)) +
                     static_cast<long long>(bytes) * 10LL * 1000000000LL / paceBaud;
    SleepUntil(Plus(timespec{}, inBusyUntilNs_));
}
