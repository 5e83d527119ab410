#include "common/serial/PosixPort.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <utility>

namespace posixport {
namespace {

constexpr std::array<std::pair<unsigned, speed_t>, 30> kSpeeds = {{
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
}};

std::optional<speed_t> SpeedOf(unsigned baud) {
    for (const auto& [rate, speed] : kSpeeds) {
        if (rate == baud) {
            return speed;
        }
    }
    return std::nullopt;
}

std::optional<tcflag_t> CharacterSizeOf(unsigned dataBits) {
    switch (dataBits) {
        case 5:
            return CS5;
        case 6:
            return CS6;
        case 7:
            return CS7;
        case 8:
            return CS8;
        default:
            return std::nullopt;
    }
}

std::optional<tcflag_t> ParityOf(char parity) {
    switch (std::toupper(static_cast<unsigned char>(parity))) {
        case 'N':
            return tcflag_t{0};
        case 'E':
            return tcflag_t{PARENB};
        case 'O':
            return tcflag_t{PARENB | PARODD};
        case 'M':
            return tcflag_t{PARENB | PARODD | CMSPAR};
        case 'S':
            return tcflag_t{PARENB | CMSPAR};
        default:
            return std::nullopt;
    }
}

// The settings as a termios record: false for settings the line cannot take.
bool BuildLine(const LineSettings& settings, termios& t) {
    const auto speed = SpeedOf(settings.baud);
    const auto size = CharacterSizeOf(settings.dataBits);
    const auto parity = ParityOf(settings.parity);
    if (!speed || !size || !parity || (settings.stopBits != 1 && settings.stopBits != 2)) {
        return false;
    }
    cfmakeraw(&t);
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    t.c_cflag |= *size | *parity | CLOCAL | CREAD;
    if (settings.stopBits == 2) {
        t.c_cflag |= CSTOPB;
    }
    // poll() does the waiting. VMIN 1 makes a read with nothing waiting fail with EAGAIN, so
    // that a read of 0 bytes always means the device hung up.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return cfsetispeed(&t, *speed) == 0 && cfsetospeed(&t, *speed) == 0;
}

// Modem-line requests that a pseudo-terminal refuses are not failures.
bool ModemLinesUnsupported(int error) {
    return error == ENOTTY || error == EINVAL;
}

}  // namespace

namespace {

constexpr int kModemLines = TIOCM_RTS | TIOCM_DTR;

// Opens `path` as a character device without touching it, and takes the advisory lock.
UniqueFd OpenLocked(const std::string& path, const std::string& lockDir, int& error) {
    if (portlock::Holder(path, lockDir) != 0) {
        error = EBUSY;
        return UniqueFd();
    }
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.Valid()) {
        error = errno;
        return fd;
    }
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0 || !S_ISCHR(info.st_mode)) {
        error = ENOTTY;
        return UniqueFd();
    }
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
        error = errno == EWOULDBLOCK ? EBUSY : errno;
        return UniqueFd();
    }
    return fd;
}

}  // namespace

HeldPort HeldPort::Open(const std::string& path, int& error, const std::string& lockDir) {
    HeldPort port;
    UniqueFd fd = OpenLocked(path, lockDir, error);
    if (!fd.Valid()) {
        return port;
    }
    port.lock_ = portlock::LockFile::Take(path, error, lockDir);
    if (port.lock_.Failed()) {
        return port;
    }
    // TIOCEXCL keeps out everyone but root; the advisory lock keeps out every opener that takes
    // it.
    ::ioctl(fd.Get(), TIOCEXCL);
    termios settings{};
    if (::tcgetattr(fd.Get(), &settings) == 0) {
        port.saved_ = settings;
    }
    int lines = 0;
    if (::ioctl(fd.Get(), TIOCMGET, &lines) == 0) {
        port.savedModemLines_ = lines & kModemLines;
    }
    serial_struct serial{};
    if (::ioctl(fd.Get(), TIOCGSERIAL, &serial) == 0) {
        port.savedSerialFlags_ = serial.flags;
    }
    port.fd_ = std::move(fd);
    return port;
}

HeldPort& HeldPort::operator=(HeldPort&& other) noexcept {
    if (this != &other) {
        Reset();
        fd_ = std::move(other.fd_);
        lock_ = std::move(other.lock_);
        saved_ = std::exchange(other.saved_, std::nullopt);
        savedModemLines_ = std::exchange(other.savedModemLines_, std::nullopt);
        savedSerialFlags_ = std::exchange(other.savedSerialFlags_, std::nullopt);
    }
    return *this;
}

void HeldPort::Reset() {
    if (fd_.Valid()) {
        const int fd = fd_.Get();
        // Each step may fail on a device that has gone; the rest still runs.
        if (saved_) {
            ::tcsetattr(fd, TCSANOW, &*saved_);
        }
        if (savedModemLines_) {
            const int raise = *savedModemLines_;
            const int lower = kModemLines & ~raise;
            ::ioctl(fd, TIOCMBIS, &raise);
            ::ioctl(fd, TIOCMBIC, &lower);
        }
        serial_struct serial{};
        if (savedSerialFlags_ && ::ioctl(fd, TIOCGSERIAL, &serial) == 0 &&
            serial.flags != *savedSerialFlags_) {
            serial.flags = *savedSerialFlags_;
            ::ioctl(fd, TIOCSSERIAL, &serial);
        }
        ::ioctl(fd, TIOCNXCL);
    }
    lock_.Release();
    fd_.Reset();
    saved_.reset();
    savedModemLines_.reset();
    savedSerialFlags_.reset();
}

int Probe(const std::string& path, const std::string& lockDir) {
    int error = 0;
    // Opening and closing again, with the lock, changes nothing that the port's users see.
    const UniqueFd fd = OpenLocked(path, lockDir, error);
    return fd.Valid() ? 0 : error;
}

std::optional<StepFailure> Configure(int fd, const LineSettings& settings) {
    termios t{};
    // Time-outs: termios has only VMIN/VTIME, and poll() does the waiting.
    if (::tcgetattr(fd, &t) != 0) {
        return StepFailure{"SetCommTimeouts()", errno};
    }
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &t) != 0) {
        return StepFailure{"SetCommTimeouts()", errno};
    }
    // The watched events are the monitor's own business ("SetCommMask()" cannot fail here).
    if (::tcgetattr(fd, &t) != 0) {
        return StepFailure{"GetCommState()", errno};
    }
    if (!BuildLine(settings, t)) {
        return StepFailure{"BuildCommDCB()", EINVAL};
    }
    if (::tcsetattr(fd, TCSANOW, &t) != 0) {
        return StepFailure{"SetCommState()", errno};
    }
    // tcsetattr succeeds when any part took effect; the line is only right if all of it did.
    termios applied{};
    constexpr tcflag_t kFraming = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS;
    if (::tcgetattr(fd, &applied) != 0) {
        return StepFailure{"SetCommState()", errno};
    }
    if (cfgetospeed(&applied) != cfgetospeed(&t) ||
        (applied.c_cflag & kFraming) != (t.c_cflag & kFraming)) {
        return StepFailure{"SetCommState()", EINVAL};
    }
    int rts = TIOCM_RTS;
    if (::ioctl(fd, TIOCMBIS, &rts) != 0 && !ModemLinesUnsupported(errno)) {
        return StepFailure{"SetCommState()", errno};
    }
    return std::nullopt;
}

void RequestLowLatency(int fd) {
    serial_struct info{};
    if (::ioctl(fd, TIOCGSERIAL, &info) != 0 || (info.flags & ASYNC_LOW_LATENCY) != 0) {
        return;
    }
    info.flags |= ASYNC_LOW_LATENCY;
    ::ioctl(fd, TIOCSSERIAL, &info);
}

void PurgeAll(int fd) {
    ::tcflush(fd, TCIOFLUSH);
}

void PurgeInput(int fd) {
    ::tcflush(fd, TCIFLUSH);
}

}  // namespace posixport
