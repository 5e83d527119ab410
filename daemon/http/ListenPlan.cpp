#include "daemon/http/ListenPlan.h"

#include <arpa/inet.h>

#include <charconv>
#include <optional>

namespace {

std::optional<ListenAddress> Parse(const std::string& entry) {
    const auto colon = entry.rfind(':');
    if (colon == std::string::npos || colon == 0) {
        return std::nullopt;
    }
    std::string address = entry.substr(0, colon);
    const std::string port = entry.substr(colon + 1);
    const bool bracketed = address.size() > 2 && address.front() == '[' && address.back() == ']';
    if (bracketed) {
        address = address.substr(1, address.size() - 2);
    }
    unsigned char bytes[16];
    const bool v4 = !bracketed && ::inet_pton(AF_INET, address.c_str(), bytes) == 1;
    const bool v6 = bracketed && ::inet_pton(AF_INET6, address.c_str(), bytes) == 1;
    unsigned number = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
    if ((!v4 && !v6) || port.empty() || ec != std::errc{} || end != port.data() + port.size() ||
        number < 1 || number > 65535) {
        return std::nullopt;
    }
    return ListenAddress{address, static_cast<std::uint16_t>(number)};
}

}  // namespace

bool IsLoopback(const std::string& address) {
    unsigned char bytes[16];
    if (::inet_pton(AF_INET, address.c_str(), bytes) == 1) {
        return bytes[0] == 127;
    }
    in6_addr v6{};
    return ::inet_pton(AF_INET6, address.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

ListenPlan PlanListeners(const std::vector<std::string>& listen, bool loopbackOnly) {
    ListenPlan plan;
    for (const auto& entry : listen) {
        const auto address = Parse(entry);
        if (!address) {
            plan.addresses.clear();
            plan.error = "listen " + entry +
                         ": not ADDRESS:PORT with a numeric address ([ADDRESS]:PORT for IPv6)";
            return plan;
        }
        if (loopbackOnly && !IsLoopback(address->address)) {
            plan.warnings.push_back("not listening on " + entry +
                                    ": the site has no user or token yet, so the HTTP side "
                                    "stays on loopback (add one with lumarixd user add)");
            continue;
        }
        plan.addresses.push_back(*address);
    }
    if (plan.addresses.empty() && plan.error.empty()) {
        plan.error = "no listen address is left to serve on";
    }
    return plan;
}
