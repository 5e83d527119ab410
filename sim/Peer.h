#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

// Where a request came from and its answer goes: the serial line, or a UDP sender.
struct Peer {
    enum class Kind { Serial, Udp };
    Kind kind = Kind::Serial;
    std::uint32_t address = 0;  // IPv4, first octet most significant
    std::uint16_t port = 0;

    static Peer Serial() { return {}; }
    static Peer Udp(std::uint32_t address, std::uint16_t port) {
        return {Kind::Udp, address, port};
    }
    bool operator==(const Peer&) const = default;
    std::string Describe() const;  // "serial" or "udp 127.0.0.1:5001"
};

// The device's ways out. Send returns when the text's last byte has left.
class ILinks {
public:
    virtual ~ILinks() = default;
    virtual std::chrono::steady_clock::time_point Send(const Peer& peer, std::string_view text) = 0;
};
