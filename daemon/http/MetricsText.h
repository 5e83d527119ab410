#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// What /metrics shows, gathered from the hub at the moment of asking.
struct MetricsSnapshot {
    struct Device {
        std::string id;
        bool up = false;
        std::map<std::string, std::uint64_t> commands;  // by result
        std::uint64_t pollFailures = 0;
    };
    std::vector<Device> devices;
    std::vector<double> secondsBounds;         // the histogram's upper bounds, rising
    std::vector<std::uint64_t> secondsCounts;  // cumulative, one per bound
    double secondsSum = 0;
    std::uint64_t commandCount = 0;
    std::size_t eventClients = 0;
};

// The Prometheus text format (version 0.0.4) of a snapshot: lumarix_device_up,
// lumarix_commands_total, lumarix_command_seconds, lumarix_poll_failures_total and
// lumarix_event_clients.
std::string MetricsText(const MetricsSnapshot& snapshot);

// A label value with backslash, quote and line feed escaped.
std::string MetricsLabel(const std::string& value);
