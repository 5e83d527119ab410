#pragma once

#include <optional>
#include <string>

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

// Opens `path` for exclusive use: a second opener, root included, gets EBUSY. On failure the
// result is invalid and `error` holds errno.
UniqueFd OpenExclusive(const std::string& path, int& error);

// Lets the next opener in at once, even while another descriptor holds the tty open.
void ReleaseExclusive(int fd);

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
