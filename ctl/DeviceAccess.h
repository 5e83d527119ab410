#pragma once

#include <optional>
#include <string>

#include "control/main/DeviceState.h"
#include "ctl/ExitStatus.h"
#include "headless/DeviceSession.h"

// How an operation ended: what the device (or the service) said, and the exit status a failure
// gives.
struct AccessResult {
    bool ok = false;
    std::string text;
    int exit = kExitFailed;
};

enum class SystemCommand { Reset, Defaults, Power, Debug };

// One switcher as the commands reach it: a session on its own link, or lumarixd's HTTP API.
// Each operation blocks until it ended; its effect is in State() and DebugOn(), the mirror the
// commands print from either way.
class DeviceAccess {
public:
    using NetworkChange = DeviceSession::NetworkChange;
    virtual ~DeviceAccess() = default;

    virtual AccessResult ReadState() = 0;
    virtual AccessResult Route(int input, int output) = 0;  // output 0: every output
    virtual AccessResult ReadEdid(int input) = 0;
    virtual AccessResult WriteEdid(int input, InputEdidSetting setting) = 0;
    virtual AccessResult ReadName() = 0;
    virtual AccessResult WriteName(const std::string& utf8) = 0;
    virtual AccessResult ReadNetRecord() = 0;
    virtual AccessResult WriteNetRecord(NetworkChange change) = 0;
    // `on` for power and debug.
    virtual AccessResult System(SystemCommand command, bool on) = 0;

    virtual const DeviceState& State() const = 0;
    virtual std::optional<bool> DebugOn() const = 0;
    // For the operator's notes: "COM3", "device stage at http://127.0.0.1:8080".
    virtual std::string Where() const = 0;
    // Whether the mirror holds what the device reported for a value out of range; the service
    // passes on only that such a value is unknown.
    virtual bool HoldsReportedValues() const = 0;
    // Whether a new IP record can cut the way to the device, so that ip asks first.
    virtual bool OverNetwork() const = 0;
};
