#pragma once

#include <cstdint>
#include <optional>

#include "common/settings/SettingsStore.h"

// What Net Config remembers: the local address and port the socket was last opened on, and the
// device address last connected. Addresses are IPv4, first octet most significant; a stored
// value that is no address or port reads as none.
namespace remembered {

std::optional<std::uint32_t> LocalAddress(const ISettingsStore& store);
std::optional<std::uint16_t> LocalPort(const ISettingsStore& store);
void SetLocalEndpoint(ISettingsStore& store, std::uint32_t address, std::uint16_t port);
std::optional<std::uint32_t> DeviceAddress(const ISettingsStore& store);  // never 0.0.0.0
void SetDeviceAddress(ISettingsStore& store, std::uint32_t address);

}  // namespace remembered
