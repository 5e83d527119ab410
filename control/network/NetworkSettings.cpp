/*
 * Keeps the page's addresses and port as text in the settings store, addresses in dotted form, and
 * checks them again on reading. A missing key and a malformed address both come back as none, so
 * callers have one case to handle.
 */
#include "control/network/NetworkSettings.h"

#include <string>

#include "common/settings/RememberedSettings.h"
#include "control/network/Ipv4Address.h"

namespace {

// Values already stored are found by these keys; after a change of key they would read as none.
constexpr const char* kLocalAddress = "network/localAddress";
constexpr const char* kLocalPort = "network/localPort";
constexpr const char* kDeviceAddress = "network/deviceAddress";

std::optional<std::uint32_t> StoredAddress(const ISettingsStore& store, const char* key) {
    const auto text = store.Value(key);
    return text ? ipv4::FromDotted(*text) : std::nullopt;
}

}  // namespace

namespace remembered {

std::optional<std::uint32_t> LocalAddress(const ISettingsStore& store) {
    return StoredAddress(store, kLocalAddress);
}

std::optional<std::uint16_t> LocalPort(const ISettingsStore& store) {
    const auto port = Decimal(store.Value(kLocalPort), 0, 65535);
    // 65535 is the largest value uint16_t holds, so the cast loses nothing.
    return port ? std::optional<std::uint16_t>(static_cast<std::uint16_t>(*port)) : std::nullopt;
}

void SetLocalEndpoint(ISettingsStore& store, std::uint32_t address, std::uint16_t port) {
    store.SetValue(kLocalAddress, ipv4::ToDotted(address));
    store.SetValue(kLocalPort, std::to_string(port));
}

std::optional<std::uint32_t> DeviceAddress(const ISettingsStore& store) {
    const auto address = StoredAddress(store, kDeviceAddress);
    return address && *address != 0 ? address : std::nullopt;
}

void SetDeviceAddress(ISettingsStore& store, std::uint32_t address) {
    store.SetValue(kDeviceAddress, ipv4::ToDotted(address));
}

}  // namespace remembered
