#include "daemon/ConfigReload.h"

std::set<std::string> UnchangedDevices(const SiteSettings& before, const SiteSettings& after) {
    std::set<std::string> unchanged;
    if (before.config.broker != after.config.broker || before.password != after.password) {
        return unchanged;
    }
    for (const auto& device : after.config.devices) {
        for (const auto& old : before.config.devices) {
            if (old.id == device.id && old.link == device.link) {
                unchanged.insert(device.id);
            }
        }
    }
    return unchanged;
}
