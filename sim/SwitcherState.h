#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// The substitute switcher's own settings. Every change moves the change stamp, which the control
// program polls over the network to notice changes made elsewhere.
struct SwitcherState {
    struct Edid {
        std::uint8_t mode = 0;
        std::uint8_t options = 0;
    };

    std::array<std::uint8_t, 8> routing{};  // input index 0-7 of outputs 1-8
    std::array<Edid, 8> edid{};             // inputs 1-8
    std::array<std::uint8_t, 16> name{};
    std::array<std::uint8_t, 19> netRecord{};  // MAC, IP, mask, router, DHCP
    std::uint8_t debug = 0;
    std::uint8_t power = 1;
    std::uint16_t changeStamp = 1;

    // Factory settings: output i shows input i, `name`, the network record for `ipv4` (host
    // order, first octet most significant).
    static SwitcherState Defaults(std::string_view name, std::uint32_t ipv4);

    void SetName(std::string_view text);  // 16 bytes, zero padded
    std::string NameText() const;         // up to the first zero byte
    void Touch();                         // a setting changed: new stamp, never 0
    std::string Describe() const;         // readable multi-line summary
};
