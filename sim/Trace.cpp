/*
 * Prints one line per frame, note or event, and names the peer in front of each frame. Received
 * and Sent differ only in the arrow they pass to Frame.
 */
#include "sim/Trace.h"

#include <string>

#include "sim/Frames.h"

std::string Peer::Describe() const {
    if (kind == Kind::Serial) {
        return "serial";
    }
    // The address is in host order, so 0x7F000001 gives 127.0.0.1.
    return "udp " + std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xff) +
           "." + std::to_string((address >> 8) & 0xff) + "." + std::to_string(address & 0xff) +
           ":" + std::to_string(port);
}

void Trace::Frame(const Peer& peer, const char* arrow, std::string_view text) {
    if (quiet_) {
        return;
    }
    std::fprintf(out_, "%s %s %s\n", peer.Describe().c_str(), arrow, Printable(text).c_str());
}

void Trace::Received(const Peer& peer, std::string_view text) {
    Frame(peer, "<-", text);
}

void Trace::Sent(const Peer& peer, std::string_view text) {
    Frame(peer, "->", text);
}

void Trace::Note(std::string_view text) {
    if (!quiet_) {
        // A string_view need not end in a zero byte, so the length is passed as the precision.
        std::fprintf(out_, "  %.*s\n", static_cast<int>(text.size()), text.data());
    }
}

void Trace::Event(std::string_view text) {
    std::fprintf(out_, "%.*s\n", static_cast<int>(text.size()), text.data());
    std::fflush(out_);
}
