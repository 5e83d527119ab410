#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>

#include "daemon/DaemonConfig.h"

// What SIGHUP reads again: the configuration and the broker password, with the device links
// locked for it. An error leaves the running service as it is.
struct SiteSettings {
    DaemonConfig config;
    std::optional<std::string> password;
};
struct ReloadResult {
    std::optional<SiteSettings> settings;
    std::string error;
};
using SiteReloader = std::function<ReloadResult()>;

// Whether the service's one broker connection can carry on: the same broker, client id,
// credentials, TLS and topic prefix (the service's availability topic lies below it), or no
// broker before and after.
bool SameBrokerConnection(const SiteSettings& before, const SiteSettings& after);

// The devices that keep running through a reload: same ID, link and accepted commands, on the
// same broker connection and discovery prefix (any other change of the broker's settings
// restarts every device).
std::set<std::string> UnchangedDevices(const SiteSettings& before, const SiteSettings& after);
