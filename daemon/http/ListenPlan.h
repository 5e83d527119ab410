#pragma once

#include <string>
#include <vector>

#include "daemon/DaemonConfig.h"

// Where the HTTP side listens: the [http] section's listen entries, and while the site has no
// user and no token only those on loopback; the others are left out with a warning for the log.
struct ListenPlan {
    std::vector<ListenAddress> addresses;
    std::vector<std::string> warnings;
    std::string error;  // nothing to listen on, or an entry that is no address
};
ListenPlan PlanListeners(const std::vector<std::string>& listen, bool loopbackOnly);

// 127.0.0.0/8 or ::1.
bool IsLoopback(const std::string& address);
