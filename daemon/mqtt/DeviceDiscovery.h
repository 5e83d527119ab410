#pragma once

#include <array>
#include <string>
#include <vector>

#include "daemon/CommandSet.h"
#include "daemon/mqtt/BridgeTopics.h"

// What the discovery message of a device shows: it changes with the names, labels and scenes,
// rarely, so the bridge builds the message again only when these differ.
struct DiscoveryFacts {
    std::string name;  // display name, else the device's own name, else the id
    std::array<std::string, 8> inputs;
    std::array<std::string, 8> outputs;
    std::vector<std::string> scenes;  // the scenes that route any output of the device
    std::string mac;                  // empty while unknown
    std::string configurationUrl;     // the site panel, empty when the service serves none
    CommandSet accepted = 0;
    bool operator==(const DiscoveryFacts&) const = default;
};

// The one retained message at topics.Discovery() that describes the whole device to an
// automation hub: the device block, the origin, the availability (the device's and the
// service's, both must say online) and its components: a selector per output and one for all
// outputs (the input labels as options), a text per label, a lock per output, a scene per scene,
// an EDID selector per input, restart and power buttons, the name, IP and MAC as sensors, an
// event for routes changed elsewhere, connectivity and the last command's latency. Controls of
// commands outside `facts.accepted` are left out. A scene of `before` (the facts the hub was told
// last, if any) that is gone is sent with its platform alone, which is how the hub is told to
// remove it; the other components stay for the bridge's life.
std::string BuildDiscovery(const DeviceTopics& topics, const DiscoveryFacts& facts,
                           const DiscoveryFacts* before);
