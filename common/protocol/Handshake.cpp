#include "common/protocol/Handshake.h"

namespace {

std::uint8_t RotateLeft(std::uint8_t v, unsigned n) {
    return static_cast<std::uint8_t>((v << n) | (v >> (8U - n)));
}

}  // namespace

// Every answer byte mixes its own challenge byte with at least one neighbour, so that a peer
// that echoes or shifts the challenge fails.
HandshakeBytes HandshakeAnswer(const HandshakeBytes& c) {
    HandshakeBytes a{};
    a[0] = static_cast<std::uint8_t>(RotateLeft(c[0], 3) ^ c[4] ^ 0x5A);
    a[1] = static_cast<std::uint8_t>((c[1] + 7U * c[0]) ^ 0xA5);
    a[2] = static_cast<std::uint8_t>(RotateLeft(c[2] ^ c[1], 5) + 0x3C);
    a[3] = static_cast<std::uint8_t>((c[3] ^ 0xC3) + c[2] + c[0]);
    a[4] = static_cast<std::uint8_t>(RotateLeft(c[4], 1) ^ RotateLeft(c[3], 6) ^ c[1]);
    return a;
}
