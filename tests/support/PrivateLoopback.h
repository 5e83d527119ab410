#pragma once

#include <unistd.h>

#include <cstdint>
#include <string>

// A loopback address that belongs to this test process alone, 127.A.B.C from its process id, for
// tests whose device must sit on UDP port 5000 (the port the programs always send to). A
// switcher-sim on 127.0.0.1 (the demonstration's), on 127.0.0.2 (the README's second device)
// or one that another test started never answers in its place. `n` (0 to 3) tells apart the
// addresses of one test. Linux answers on every address of 127.0.0.0/8 without configuration.
inline std::uint32_t PrivateLoopbackAddress(unsigned n = 0) {
    const std::uint32_t value = (static_cast<std::uint32_t>(::getpid()) * 4 + (n & 3)) & 0xFFFFFF;
    // Leaves 127.0.x.x alone, where people put their own devices.
    const std::uint32_t a = 1 + (value >> 16) % 254;
    return 127u << 24 | a << 16 | (value & 0xFFFF);
}

// The same as dotted text.
inline std::string PrivateLoopback(unsigned n = 0) {
    const std::uint32_t address = PrivateLoopbackAddress(n);
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
           std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}
