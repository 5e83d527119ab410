#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Where the HTTP side listens: the [http] section's listen entries checked ("ADDRESS:PORT",
// "[IPv6]:PORT", numeric addresses only), and, while the site has no user and no token, only
// those on loopback; the others are left out with a warning for the log.
struct ListenAddress {
    std::string address;  // without brackets
    std::uint16_t port = 0;
    bool operator==(const ListenAddress&) const = default;
};
struct ListenPlan {
    std::vector<ListenAddress> addresses;
    std::vector<std::string> warnings;
    std::string error;  // an entry that is no address: nothing listens
};
ListenPlan PlanListeners(const std::vector<std::string>& listen, bool loopbackOnly);

// 127.0.0.0/8 or ::1.
bool IsLoopback(const std::string& address);
