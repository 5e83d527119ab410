#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The devices whose retained messages the service has left on the broker, kept in the state
// folder (mqtt-devices.json), so that a device removed from the configuration has its retained
// topics cleared at the next start, and the discovery messages of earlier versions are
// cleared once.
struct PublishedDevice {
    std::string id;
    std::string prefix;           // its topic_prefix then
    std::string discoveryPrefix;  // and discovery_prefix
    bool operator==(const PublishedDevice&) const = default;
};

std::string PublishedDevicesPath(const std::string& folder);

// Nothing when there is no record yet (the first start of a version that keeps one); an
// unreadable record is an empty one, with `error` set.
std::optional<std::vector<PublishedDevice>> ReadPublishedDevices(const std::string& folder,
                                                                 std::string& error);
std::optional<std::vector<PublishedDevice>> ParsePublishedDevices(std::string_view text);
// Written whole to a temporary file and renamed over the record.
bool WritePublishedDevices(const std::string& folder, const std::vector<PublishedDevice>& devices,
                           std::string& error);
