#pragma once

#include <cstdint>
#include <string>

#include "common/serial/UniqueFd.h"

// The one way the programs open their UDP socket, whichever event loop then reads it: through
// the system itself, so that a failure reports the system's error number. Addresses are IPv4,
// first octet in the most significant byte.
namespace udpdescriptor {

struct Opened {
    UniqueFd fd;  // non-blocking, close-on-exec, bound; invalid when `error` is set
    int error = 0;
    // Set when the system granted a smaller receive buffer than asked for (kWantedReceiveBuffer).
    std::string warning;
};

// Bytes of answers the system keeps waiting for the program: every device of a search answers
// at once, and the network page lists up to its device limit, each a datagram of up to its
// datagram limit (what the system counts for a short answer, its bookkeeping included, is
// less than that).
extern const int kWantedReceiveBuffer;

Opened OpenBound(std::uint32_t address, std::uint16_t port);
// What the system granted `fd` (0 when it cannot say).
int ReceiveBufferOf(int fd);
// The port `fd` is bound to, 0 when none.
std::uint16_t LocalPort(int fd);

}  // namespace udpdescriptor
