#pragma once

#include <termios.h>

#include <optional>
#include <string>

#include "common/serial/PortLock.h"
#include "common/serial/UniqueFd.h"

// The operating-system side of a serial port: termios, modem lines and locks.
namespace posixport {

struct LineSettings {
    unsigned baud;
    char parity;  // 'N', 'E', 'O', 'M' or 'S'
    unsigned dataBits;
    unsigned stopBits;
};

// A configuration step that failed: its name as the operator's box shows it, and errno.
struct StepFailure {
    const char* step;
    int error;
};

// A port held by this program for exclusive use: a second opener, root included, gets EBUSY,
// and so does every serial program that honours the lock file written for it. The settings
// that the port had before are put back when it is released, so that a terminal that another
// program also uses (a console, a shell) keeps its line editing and echo.
class HeldPort {
public:
    HeldPort() = default;
    // Opens `path`. On failure the result is invalid and `error` holds errno: EBUSY when
    // another program holds the port (its lock file or the advisory lock), and then the port
    // has not been touched.
    static HeldPort Open(const std::string& path, int& error,
                         const std::string& lockDir = portlock::kLockDirectory);
    HeldPort(HeldPort&&) noexcept = default;
    HeldPort& operator=(HeldPort&& other) noexcept;
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;
    ~HeldPort() { Reset(); }

    int Get() const { return fd_.Get(); }
    bool Valid() const { return fd_.Valid(); }
    // Puts the port's own settings back, removes the lock file, lets the next opener in and
    // closes.
    void Reset();

private:
    UniqueFd fd_;
    portlock::LockFile lock_;
    std::optional<termios> saved_;
    std::optional<int> savedModemLines_;
    std::optional<int> savedSerialFlags_;
};

// Whether `path` could be held now: 0 if so, else errno (EBUSY when another program holds it,
// ENOTTY for what is no device). Changes nothing at the port: no setting, no input dropped.
int Probe(const std::string& path, const std::string& lockDir = portlock::kLockDirectory);

// Raw line with the given settings, no flow control, RTS asserted. Stops at the first step that
// fails.
std::optional<StepFailure> Configure(int fd, const LineSettings& settings);

// Asks the kernel to hand received bytes over at once instead of batching them (USB adapters
// otherwise hold them up to 16 ms). Ports without the setting, such as pseudo-terminals, are
// left as they are.
void RequestLowLatency(int fd);

// Drops what was received and not yet read, and what was written and not yet sent.
void PurgeAll(int fd);
// Drops only what was received and not yet read.
void PurgeInput(int fd);

}  // namespace posixport
