/*
 * Turns the configured listen entries, in order, into the addresses to bind. SplitListenAddress
 * parses each entry and, under loopbackOnly, IsLoopback decides whether it stays. An entry that
 * cannot be parsed voids the whole plan, addresses included, while a filtered one costs only a
 * warning.
 */
#include "daemon/http/ListenPlan.h"

#include <arpa/inet.h>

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
        const auto address = SplitListenAddress(entry);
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
