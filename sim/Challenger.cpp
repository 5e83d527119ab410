/*
 * Issues random handshake challenges and judges the replies to them. Issue queues the answer each
 * challenge calls for and Check searches that queue, so a reply can pass only after its challenge
 * was issued.
 */
#include "sim/Challenger.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr std::size_t kMaxOutstanding = 16;

std::string Hex(const HandshakeBytes& v) {
    // Ten hex digits and the terminating null.
    char out[11];
    std::snprintf(out, sizeof out, "%02x%02x%02x%02x%02x", v[0], v[1], v[2], v[3], v[4]);
    return out;
}

}  // namespace

Bytes Challenger::Issue(std::uint8_t code) {
    HandshakeBytes c{};
    for (auto& byte : c) {
        byte = static_cast<std::uint8_t>(random_() & 0xff);
    }
    // Unanswered challenges would otherwise pile up without limit.
    if (expected_.size() == kMaxOutstanding) {
        expected_.pop_front();
    }
    expected_.push_back(HandshakeAnswer(c));
    return Bytes{code, 0x01, c[0], c[1], c[2], c[3], c[4]};
}

bool Challenger::Check(const ReplyBuffer& b, std::string& verdict) {
    HandshakeBytes got{};
    for (std::size_t i = 0; i < got.size(); ++i) {
        got[i] = static_cast<std::uint8_t>(b[2 + i]);
    }
    const auto match = std::find(expected_.begin(), expected_.end(), got);
    if (match != expected_.end()) {
        // Older challenges go too: with A, B and C outstanding, a match on B leaves only C.
        expected_.erase(expected_.begin(), match + 1);
        ++passed_;
        verdict = "handshake answer " + Hex(got) + " ok";
        return true;
    }
    ++failed_;
    if (expected_.empty()) {
        verdict = "handshake answer " + Hex(got) + " WRONG: no challenge outstanding";
        return false;
    }
    verdict = "handshake answer " + Hex(got) + " WRONG: expected " + Hex(expected_.front());
    // A wrong answer uses up the oldest challenge.
    expected_.pop_front();
    return false;
}
