#pragma once

#include <QJsonObject>
#include <map>
#include <string>

#include "daemon/CommandSet.h"

// The retained messages of one device, topic to payload. The bridge publishes whatever of them
// changed since it last published, and all of them after every connection to the broker.
using RetainedMessages = std::map<std::string, std::string>;

struct DeviceTopics {
    std::string base;             // PREFIX/ID
    std::string discoveryPrefix;  // homeassistant
    std::string id;               // ID of the configuration
    std::string service;          // the service's availability topic (its last will)

    std::string Availability() const { return base + "/availability"; }
    std::string Result() const { return base + "/result"; }
    std::string State() const { return base + "/state"; }
};

// PREFIX/ID/state (the state JSON, compact) and PREFIX/ID/output/1..8 (the routed input, or
// kUnknownInput when the device reported one outside 1 to 8).
inline constexpr const char* kUnknownInput = "unknown";
RetainedMessages StateMessages(const DeviceTopics& topics, const QJsonObject& state);

// The outputs (1 to 8) whose input the device reported outside 1 to 8, as "3, 5"; empty when
// there are none.
std::string UnknownOutputs(const QJsonObject& state);

// The service's own availability, the last will of its one broker connection: PREFIX/bridge/
// CLIENT_ID/availability, beside no device's topics (a device's level after PREFIX/ID/ is one
// of its fixed words).
std::string ServiceAvailabilityTopic(const std::string& prefix, const std::string& clientId);

// The discovery messages that let an automation hub build the device's controls by itself:
// selectors for every output and for all outputs, the name as a sensor, restart and power
// buttons, all on one device called `deviceName`, available while both the device's and the
// service's availability say online. Controls of commands outside `accepted` are empty messages,
// which remove them from the hub.
RetainedMessages DiscoveryMessages(const DeviceTopics& topics, const std::string& deviceName,
                                   CommandSet accepted);
