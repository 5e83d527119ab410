#pragma once

#include <array>
#include <cstdint>

// The function with which a peer answers the device's five challenge bytes. The control
// program, the loader and the substitute device all use this one.
//
// It is this project's own choice: the real device's function is not known to us. For a device
// that expects another, this is the one function to replace; tests/common/protocol/
// HandshakeTest.cpp holds fixed challenges with the answers the device expects, and a
// replacement is checked by swapping in that device's pairs.
using HandshakeBytes = std::array<std::uint8_t, 5>;

HandshakeBytes HandshakeAnswer(const HandshakeBytes& challenge);
