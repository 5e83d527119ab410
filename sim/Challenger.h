#pragma once

#include <cstdint>
#include <deque>
#include <random>
#include <string>

#include "common/protocol/FrameParser.h"
#include "common/protocol/Handshake.h"
#include "sim/Frames.h"

// The device's side of the handshake: random challenges, each answer checked against the
// shared handshake function.
class Challenger {
public:
    explicit Challenger(std::uint32_t seed) : random_(seed) {}

    // The challenge frame's bytes: `code` (0x60 control side, 0x90 loader), sub-code 1, five
    // challenge bytes.
    Bytes Issue(std::uint8_t code);

    // `b` is an answer frame: code, sub-code 1, five answer bytes. Returns true when it answers
    // an outstanding challenge; `verdict` says what happened.
    bool Check(const ReplyBuffer& b, std::string& verdict);

    unsigned Passed() const { return passed_; }
    unsigned Failed() const { return failed_; }

private:
    std::mt19937 random_;
    std::deque<HandshakeBytes> expected_;  // answers still to come, oldest first
    unsigned passed_ = 0;
    unsigned failed_ = 0;
};
