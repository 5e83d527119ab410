#pragma once

#include <cstdint>
#include <string>

// What a device's IP record can hold, checked before `lumarixctl ip` writes one (the window's
// page writes what the operator typed). Each returns why a value is refused, empty when it is
// accepted.

// A net mask: contiguous ones from the top, at least one of them.
std::string NetMaskProblem(std::uint32_t mask);

// The device's own address under `mask`: one host, neither the unspecified, broadcast, multicast
// or loopback address nor the network's or its broadcast address.
std::string HostAddressProblem(std::uint32_t address, std::uint32_t mask);

// The router: 0.0.0.0 (none) or an address that can be a host's.
std::string GatewayProblem(std::uint32_t gateway);
