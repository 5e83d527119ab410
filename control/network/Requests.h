#pragma once

#include <cstdint>
#include <string>

// Request texts shared by the network and IP pages: every value two lower-case hex digits.
namespace requests {

inline void AppendHexByte(std::string& text, std::uint8_t value) {
    constexpr char kDigits[] = "0123456789abcdef";
    text += kDigits[value >> 4];
    text += kDigits[value & 0x0F];
}

// A read request, "@ R 0e #".
inline std::string Read(std::uint8_t code) {
    std::string text = "@ R ";
    AppendHexByte(text, code);
    return text + " #";
}

}  // namespace requests
