#pragma once

#include <cstddef>
#include <string_view>

// What of one datagram from the connected device goes to the frame parser: its text up to the
// first zero byte, and no more than the receive buffer holds with its terminator.
inline std::string_view ReceivableNetworkText(std::string_view datagram) {
    constexpr std::size_t kMaxNetworkText = 2045;
    const auto text = datagram.substr(0, kMaxNetworkText);
    return text.substr(0, text.find('\0'));
}
