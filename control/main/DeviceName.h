#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// The device keeps a name of 16 Latin-1 bytes; operators type UTF-8.
using DeviceNameBytes = std::array<std::uint8_t, 16>;

// The 16 bytes a typed name is written as: its Latin-1 bytes, the first 16 only, padded with
// spaces. A character outside Latin-1 becomes '?'.
DeviceNameBytes DeviceNameFromText(std::string_view utf8);

// What a name shows as: its bytes up to the first zero byte, as UTF-8.
std::string DeviceNameText(const DeviceNameBytes& name);

// Whether the typed name reaches the device as typed: every character in Latin-1 and no more
// than 16 of them.
bool DeviceNameKeepsText(std::string_view utf8);
