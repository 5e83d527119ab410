/*
 * Picks the address to bind by searching the two lists in turn, with a fixed loopback address as
 * the last resort; within a list the first match wins.
 */
#include "control/network/LocalHost.h"

#include <algorithm>

#include "control/network/Ipv4Address.h"

namespace {

constexpr std::uint32_t kLoopback = 0x7F000001u;

bool Usable(std::uint32_t address) {
    return address != 0 && !ipv4::IsLoopback(address);
}

}  // namespace

bool CarriedByInterface(std::uint32_t address, const std::vector<std::uint32_t>& interfaces) {
    return address != 0 &&
           std::find(interfaces.begin(), interfaces.end(), address) != interfaces.end();
}

std::uint32_t ChooseLocalAddress(const std::vector<std::uint32_t>& resolved,
                                 const std::vector<std::uint32_t>& interfaces) {
    const auto onInterface = [&](std::uint32_t address) {
        return Usable(address) &&
               std::find(interfaces.begin(), interfaces.end(), address) != interfaces.end();
    };
    if (const auto found = std::find_if(resolved.begin(), resolved.end(), onInterface);
        found != resolved.end()) {
        return *found;
    }
    if (const auto found = std::find_if(interfaces.begin(), interfaces.end(), Usable);
        found != interfaces.end()) {
        return *found;
    }
    const auto loopback = std::find_if(resolved.begin(), resolved.end(), ipv4::IsLoopback);
    return loopback != resolved.end() ? *loopback : kLoopback;
}
