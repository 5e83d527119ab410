#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// IPv4 addresses as the network page keeps them: 32 bits, first octet in the most significant
// byte.
namespace ipv4 {

constexpr std::uint32_t kBroadcast = 0xFFFFFFFFu;

constexpr std::uint32_t FromOctets(const std::array<std::uint8_t, 4>& octets) {
    return (std::uint32_t{octets[0]} << 24) | (std::uint32_t{octets[1]} << 16) |
           (std::uint32_t{octets[2]} << 8) | std::uint32_t{octets[3]};
}

constexpr std::array<std::uint8_t, 4> ToOctets(std::uint32_t address) {
    return {static_cast<std::uint8_t>(address >> 24), static_cast<std::uint8_t>(address >> 16),
            static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address)};
}

constexpr bool IsLoopback(std::uint32_t address) {
    return (address >> 24) == 127;
}

// "192.168.1.10".
std::string ToDotted(std::uint32_t address);

// The reverse: exactly four decimal octets 0-255 separated by dots, nothing else.
std::optional<std::uint32_t> FromDotted(std::string_view text);

}  // namespace ipv4
