#include "control/network/Ipv4Address.h"

#include <charconv>

namespace ipv4 {

std::string ToDotted(std::uint32_t address) {
    const auto octets = ToOctets(address);
    std::string text;
    for (std::size_t i = 0; i < octets.size(); ++i) {
        if (i != 0) {
            text += '.';
        }
        text += std::to_string(octets[i]);
    }
    return text;
}

std::optional<std::uint32_t> FromDotted(std::string_view text) {
    std::uint32_t address = 0;
    for (int octet = 0; octet < 4; ++octet) {
        // The last octet takes all the text that is left, so a fourth dot or trailing characters
        // stop from_chars short of the end and the text is rejected.
        const std::size_t dot = octet < 3 ? text.find('.') : text.size();
        if (dot == std::string_view::npos) {
            return std::nullopt;
        }
        const std::string_view digits = text.substr(0, dot);
        unsigned value = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() ||
            value > 255) {
            return std::nullopt;
        }
        // Earlier octets move up a byte, which leaves the first one most significant.
        address = (address << 8) | value;
        text.remove_prefix(octet < 3 ? dot + 1 : dot);
    }
    return address;
}

}  // namespace ipv4
