#pragma once

#include <string>
#include <string_view>

#include "sim/Frames.h"

// Misbehaviour to switch on for tests and demonstrations, from the command line or the console.
struct Faults {
    bool silent = false;       // answer nothing at all
    int delayMs = 0;           // hold every answer back this long
    unsigned dropEvery = 0;    // drop every N-th answer (1: all of them)
    unsigned lossPercent = 0;  // lose that share of the datagrams, requests and answers, at random
    bool wrongCode = false;    // answer a state request with the next code up
    bool outOfRange = false;   // every payload byte of a state reply becomes 0xff
    bool unsolicited = false;  // an unrequested frame of an unlisted code before every answer
    bool garbage = false;      // bytes outside any frame before every answer

    // "NAME" toggles a switch, "NAME on|off" sets it, "delay MS", "drop N" and "loss PERCENT"
    // take a number, "off" clears everything. False with `error` set for an unknown name or a bad
    // value.
    bool Set(std::string_view name, std::string_view value, std::string& error);
    std::string Describe() const;

    // The wrong-code and out-of-range faults applied to a state reply.
    Bytes Distort(Bytes reply) const;
    // The unsolicited-frame and garbage faults applied to an outgoing frame.
    std::string Decorate(std::string frame) const;
};
