#pragma once

#include <array>
#include <cstdint>

// One input's EDID choice: `mode` indexes the mode list (0-11 defined), `options` is the option
// bit set (bit 0 3D, bits 1-3 audio 2.0/5.1/7.1, bits 4-6 deep colour 30/36/48, bit 7 HDR).
struct InputEdidSetting {
    int mode = 0;
    int options = 0;
};

// The control program's mirror of the device. Touched on the user-interface thread only.
struct DeviceState {
    std::array<int, 8> routing{};               // input index 0-7 routed to outputs 1-8
    std::array<InputEdidSetting, 8> edid{};     // inputs 1-8
    std::array<std::uint8_t, 16> deviceName{};  // shown up to the first zero byte
    std::array<std::uint8_t, 19> netRecord{};   // MAC, IP, mask, router, DHCP: see NetRecord.h
    std::array<std::uint8_t, 5> challenge{};    // last handshake challenge
    std::uint16_t changeStamp = 0;
    std::uint8_t machineCheck = 0;
};
