#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "control/network/Ipv4Address.h"

// The device's IP record as it sends and takes it: MAC, host address, net mask, router address
// (four octets each, first octet first) and the DHCP flag.
namespace netrecord {

using Record = std::array<std::uint8_t, 19>;

inline constexpr std::size_t kMac = 0;
inline constexpr std::size_t kHost = 6;
inline constexpr std::size_t kMask = 10;
inline constexpr std::size_t kRouter = 14;
inline constexpr std::size_t kDhcp = 18;

constexpr std::uint32_t Address(const Record& record, std::size_t offset) {
    return ipv4::FromOctets(
        {record[offset], record[offset + 1], record[offset + 2], record[offset + 3]});
}

inline void SetAddress(Record& record, std::size_t offset, std::uint32_t address) {
    const auto octets = ipv4::ToOctets(address);
    std::copy(octets.begin(), octets.end(), record.begin() + static_cast<long>(offset));
}

}  // namespace netrecord
