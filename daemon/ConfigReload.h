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

// The devices that keep running through a reload: same ID and link, with the broker's settings
// and password unchanged (a new broker means every device connects anew).
std::set<std::string> UnchangedDevices(const SiteSettings& before, const SiteSettings& after);
