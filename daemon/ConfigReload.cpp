#include "daemon/ConfigReload.h"

#include <tuple>

namespace {

auto ConnectionOf(const SiteSettings& settings) {
    const BrokerConfig& b = settings.config.broker;
    return std::tie(b.host, b.port, b.clientId, b.user, settings.password, b.tls, b.caFile,
                    b.topicPrefix);
}

CommandSet CommandsOf(const DaemonConfig& config, const DeviceConfig& device) {
    return device.commands.value_or(config.broker.commands);
}

}  // namespace

bool SameBrokerConnection(const SiteSettings& before, const SiteSettings& after) {
    return ConnectionOf(before) == ConnectionOf(after);
}

std::set<std::string> UnchangedDevices(const SiteSettings& before, const SiteSettings& after) {
    std::set<std::string> unchanged;
    if (!SameBrokerConnection(before, after) ||
        before.config.broker.discoveryPrefix != after.config.broker.discoveryPrefix) {
        return unchanged;
    }
    for (const auto& device : after.config.devices) {
        for (const auto& old : before.config.devices) {
            if (old.id == device.id && old.link == device.link &&
                CommandsOf(before.config, old) == CommandsOf(after.config, device)) {
                unchanged.insert(device.id);
            }
        }
    }
    return unchanged;
}
