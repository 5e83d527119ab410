/*
 * Asks the system for the host name and the IPv4 addresses, and turns each address into the 32-bit
 * form the page uses. A failed call gives an empty result instead of an error.
 */
#include "control/network/PosixLocalHost.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstring>
#include <memory>

namespace {

std::uint32_t AddressOf(const sockaddr* address) {
    sockaddr_in inet{};
    // Copying avoids reading the bytes through a pointer of another type. The caller must have
    // checked that the address is AF_INET; ntohl then puts the first octet in the most significant
    // byte.
    std::memcpy(&inet, address, sizeof inet);
    return ntohl(inet.sin_addr.s_addr);
}

}  // namespace

std::string PosixLocalHost::HostName() {
    std::array<char, HOST_NAME_MAX + 1> name{};
    // gethostname need not terminate a name it cuts short; the last byte, zeroed and held back,
    // does.
    if (gethostname(name.data(), name.size() - 1) != 0) {
        return {};
    }
    return name.data();
}

std::vector<std::uint32_t> PosixLocalHost::ResolveHostName(const std::string& name) {
    std::vector<std::uint32_t> addresses;
    if (name.empty()) {
        return addresses;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // With one socket type given, an address is not listed again for each type.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0) {
        return addresses;
    }
    // Frees the list on leaving, also when push_back throws.
    const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owner(found, freeaddrinfo);
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET && entry->ai_addrlen >= sizeof(sockaddr_in)) {
            addresses.push_back(AddressOf(entry->ai_addr));
        }
    }
    return addresses;
}

std::vector<std::uint32_t> PosixLocalHost::InterfaceAddresses() {
    std::vector<std::uint32_t> addresses;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return addresses;
    }
    const std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> owner(list, freeifaddrs);
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        // An interface entry may have no address at all, so the null check must come first.
        if (entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_INET &&
            (entry->ifa_flags & IFF_UP) != 0) {
            addresses.push_back(AddressOf(entry->ifa_addr));
        }
    }
    return addresses;
}
