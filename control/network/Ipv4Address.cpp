#include "control/network/Ipv4Address.h"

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

}  // namespace ipv4
