#pragma once

#include "control/network/LocalHost.h"

// The machine's host name, resolver and interface list (gethostname, getaddrinfo, getifaddrs).
class PosixLocalHost : public ILocalHost {
public:
    std::string HostName() override;
    std::vector<std::uint32_t> ResolveHostName(const std::string& name) override;
    std::vector<std::uint32_t> InterfaceAddresses() override;
};
