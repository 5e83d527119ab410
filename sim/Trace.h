#pragma once

#include <cstdio>
#include <string_view>

#include "sim/Peer.h"

// The operator's view of the conversation on standard output. The frame trace and notes go
// quiet with --quiet; events (start, summaries, handshake results) are always printed.
class Trace {
public:
    explicit Trace(bool quiet, std::FILE* out = stdout) : quiet_(quiet), out_(out) {}

    void Received(const Peer& peer, std::string_view text);
    void Sent(const Peer& peer, std::string_view text);
    void Note(std::string_view text);
    void Event(std::string_view text);
    void Flush() { std::fflush(out_); }

private:
    void Frame(const Peer& peer, const char* arrow, std::string_view text);

    bool quiet_;
    std::FILE* out_;
};
