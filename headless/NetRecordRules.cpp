/*
 * Checks a net mask, a host address and a gateway by bit tests, each check returning the reason
 * for a refusal or an empty string.
 */
#include "headless/NetRecordRules.h"

#include "control/network/Ipv4Address.h"
#include "headless/LinkAddress.h"

std::string NetMaskProblem(std::uint32_t mask) {
    // Contiguous: the zero bits below the ones, so inverting gives 2^k - 1.
    const std::uint32_t hostBits = ~mask;
    if (mask == 0 || (hostBits & (hostBits + 1)) != 0) {
        return ipv4::ToDotted(mask) +
               " is no net mask: give ones from the left, such as 255.255.255.0";
    }
    return {};
}

std::string HostAddressProblem(std::uint32_t address, std::uint32_t mask) {
    if (std::string why = NoDeviceAddress(address); !why.empty()) {
        return why;
    }
    const std::string dotted = ipv4::ToDotted(address);
    if (ipv4::IsLoopback(address)) {
        return dotted + " is a loopback address";
    }
    // A bad mask defines no network to test against, so these two checks are skipped.
    if (NetMaskProblem(mask).empty()) {
        const std::string network = " of its network under the mask " + ipv4::ToDotted(mask);
        if ((address & ~mask) == 0) {
            return dotted + " is the address" + network;
        }
        if ((address | mask) == ipv4::kBroadcast) {
            return dotted + " is the broadcast address" + network;
        }
    }
    return {};
}

std::string GatewayProblem(std::uint32_t gateway) {
    if (gateway == 0) {
        return {};
    }
    return NoDeviceAddress(gateway);
}
