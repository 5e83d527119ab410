#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the machine says about itself: its host name, the IPv4 addresses that name resolves to,
// and the IPv4 addresses of its interfaces that are up, each in the order the system gives them.
class ILocalHost {
public:
    virtual ~ILocalHost() = default;
    virtual std::string HostName() = 0;
    virtual std::vector<std::uint32_t> ResolveHostName(const std::string& name) = 0;
    virtual std::vector<std::uint32_t> InterfaceAddresses() = 0;
};

// The address the page binds to: the first non-loopback address the host name resolves to that
// an interface that is up carries (a stale hosts entry cannot be bound); when there is none
// (Linux often resolves the name to 127.0.1.1 only), the first non-loopback address of an
// interface that is up; loopback only when the machine has nothing else.
std::uint32_t ChooseLocalAddress(const std::vector<std::uint32_t>& resolved,
                                 const std::vector<std::uint32_t>& interfaces);

// Whether an interface that is up carries `address` (0 never is), so that a socket can be bound
// to it.
bool CarriedByInterface(std::uint32_t address, const std::vector<std::uint32_t>& interfaces);
