// Any bytes, read in any pieces at any pace: every byte is handed over exactly once and in
// order, and a hand-off before the line went quiet ends at a frame or line end.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/serial/ReceiveAssembler.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace std::chrono_literals;
    constexpr auto kCharacter = 87us;
    constexpr auto kGap = ReceiveAssembler::kQuietCharacters * kCharacter;
    ReceiveAssembler assembler(kCharacter);
    ReceiveAssembler::Clock::time_point now{};
    ReceiveAssembler::Clock::time_point lastInput{};
    std::string sent;
    std::string handed;
    const auto handOver = [&] {
        const auto due = assembler.Due(now);
        const bool quiet = now - lastInput >= kGap;
        if (!due.empty() && !quiet && due.back() != '#' && due.back() != '\n' &&
            !assembler.Room().empty()) {
            std::abort();
        }
        handed.append(due.begin(), due.end());
        assembler.Release(due.size());
    };
    // Each piece: a byte whose low six bits give its length and high two bits the pause before
    // it in steps of 150 us, then the piece's bytes.
    for (std::size_t at = 0; at < size;) {
        const std::uint8_t control = data[at++];
        now += (control >> 6) * 150us;
        handOver();
        const std::size_t length = std::min<std::size_t>(control & 0x3f, size - at);
        const auto room = assembler.Room();
        const std::size_t taken = std::min(length, room.size());
        std::copy(data + at, data + at + taken, room.begin());
        if (taken > 0) {
            assembler.Received(taken, now);
            lastInput = now;
        }
        sent.append(data + at, data + at + taken);
        at += length;
        handOver();
    }
    if (assembler.CheckAt() && *assembler.CheckAt() < lastInput + kGap) {
        std::abort();
    }
    now += kGap;
    handOver();
    if (handed != sent || !assembler.Held().empty() || assembler.CheckAt()) {
        std::abort();
    }
    return 0;
}
