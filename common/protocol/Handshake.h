#pragma once

#include <array>
#include <cstdint>

// The fixed function with which a peer answers the device's five challenge bytes. The control
// program, the loader and the substitute device all use this one.
using HandshakeBytes = std::array<std::uint8_t, 5>;

HandshakeBytes HandshakeAnswer(const HandshakeBytes& challenge);
