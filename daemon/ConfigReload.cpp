/*
 * Compares the settings before and after a reload to find what may keep running. The broker
 * connection is judged first, since a change there leaves no device unchanged.
 */
#include "daemon/ConfigReload.h"

#include <tuple>

namespace {

// Compares by reference without copying, so both arguments must outlive the comparison.
auto ConnectionOf(const BrokerConfig& b, const std::optional<std::string>& password) {
    return std::tie(b.host, b.port, b.clientId, b.user, password, b.tls, b.caFile, b.topicPrefix);
}

// The device's own list wins over the broker's, and the defaults apply without either. Comparing
// the outcome means that a list moved from the broker to the device, with the same words, counts
// as no change.
CommandSet CommandsOf(const DaemonConfig& config, const DeviceConfig& device) {
    return device.commands.value_or(config.broker ? config.broker->commands : DefaultCommands());
}

std::string DiscoveryPrefixOf(const DaemonConfig& config) {
    return config.broker ? config.broker->discoveryPrefix : std::string();
}

}  // namespace

bool SameBrokerConnection(const SiteSettings& before, const SiteSettings& after) {
    const auto& a = before.config.broker;
    const auto& b = after.config.broker;
    if (!a || !b) {
        return !a && !b;
    }
    return ConnectionOf(*a, before.password) == ConnectionOf(*b, after.password);
}

std::set<std::string> UnchangedDevices(const SiteSettings& before, const SiteSettings& after) {
    std::set<std::string> unchanged;
    if (!SameBrokerConnection(before, after) ||
        DiscoveryPrefixOf(before.config) != DiscoveryPrefixOf(after.config)) {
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
