#pragma once

#include <QJsonObject>
#include <map>
#include <string>
#include <vector>

// The retained messages of one device, topic to payload. The bridge publishes whatever of them
// changed since it last published, and all of them after every connection to the broker.
using RetainedMessages = std::map<std::string, std::string>;

// The service's own topics, beside every device's (a device's level after PREFIX/ID/ is one of
// its fixed words, and no device is called "bridge").
struct ServiceTopics {
    std::string prefix;           // topic_prefix
    std::string discoveryPrefix;  // homeassistant

    std::string State() const { return prefix + "/bridge/state"; }  // the last will
    std::string Info() const { return prefix + "/bridge/info"; }
    std::string Devices() const { return prefix + "/bridge/devices"; }
    std::string Event() const { return prefix + "/bridge/event"; }
    std::string Request(const std::string& verb) const {
        return prefix + "/bridge/request/" + verb;
    }
    std::string Response(const std::string& verb) const {
        return prefix + "/bridge/response/" + verb;
    }
    // Where the automation hub says "online" when it (re)starts.
    std::string HubStatus() const { return discoveryPrefix + "/status"; }
};

struct DeviceTopics {
    std::string prefix;           // topic_prefix
    std::string base;             // PREFIX/ID
    std::string discoveryPrefix;  // homeassistant
    std::string id;               // ID of the configuration
    std::string node;             // the discovery's object id: topic_prefix and ID
    std::string service;          // the service's state topic (its last will)

    static DeviceTopics Of(const std::string& prefix, const std::string& discoveryPrefix,
                           const std::string& id);

    std::string Availability() const { return base + "/availability"; }
    std::string Result() const { return base + "/result"; }
    std::string State() const { return base + "/state"; }
    std::string Event() const { return base + "/event"; }
    std::string Latency() const { return base + "/latency"; }
    // A firmware update's progress, not retained: {"campaign", "state", "percent", ...}.
    std::string Firmware() const { return base + "/firmware"; }
    std::string Output(const std::string& which) const { return base + "/output/" + which; }
    // One message for the whole device: DISCOVERY_PREFIX/device/NODE/config.
    std::string Discovery() const { return discoveryPrefix + "/device/" + node + "/config"; }
    // Every retained topic a device may have: what is cleared for a device that is gone.
    std::vector<std::string> Retained() const;
};

// The discovery's object id of a device: the topic prefix and the id joined by "_", every
// character outside [A-Za-z0-9_-] as "_", so that two sites with a device of the same id on one
// broker stay apart.
std::string DiscoveryNode(const std::string& prefix, const std::string& id);

// The per-entity discovery topics that earlier versions published for a device: cleared once,
// so that hubs do not show it twice.
std::vector<std::string> EarlierDiscoveryTopics(const std::string& discoveryPrefix,
                                                const std::string& id);

// PREFIX/ID/state (`state`, compact), PREFIX/ID/output/1..8 (the routed input, or kUnknownInput
// when the device reported one outside 1 to 8) and PREFIX/ID/output/all (the input every output
// shows, or kMixedInputs).
inline constexpr const char* kUnknownInput = "unknown";
inline constexpr const char* kMixedInputs = "mixed";
RetainedMessages StateMessages(const DeviceTopics& topics, const QJsonObject& state);

// The outputs (1 to 8) whose input the device reported outside 1 to 8, as "3, 5"; empty when
// there are none.
std::string UnknownOutputs(const QJsonObject& state);

std::string CompactJson(const QJsonObject& object);
