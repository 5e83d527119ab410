#pragma once

#include <functional>
#include <optional>
#include <string>

#include "ctl/DeviceAccess.h"
#include "ctl/ServiceClient.h"

// What lumarixctl asks of the service; the routes are a table in ServiceAccess.cpp.
enum class ServiceOperation { Device, Route, Edid, Name, Ip, Restart, Defaults, Power };

// The service's API sets no debug mode.
inline constexpr const char* kNoDebugSwitch =
    "debug goes over the device's own link: the service has no debug switch";

// The device through lumarixd's HTTP API: each operation one request, answered once the device
// confirmed; the mirror is the state the service serves for the device.
class ServiceAccess : public DeviceAccess {
public:
    using Confirm = std::function<bool(const std::string& question)>;

    // `device` is the service's id of the device (letters, digits, '_' and '-'); over https
    // the certificates of `caFile` are trusted besides the system's; `confirm` answers the
    // questions the pages ask before a restart, defaults and an IP record.
    ServiceAccess(QUrl base, std::string device, std::string token, int timeoutMs,
                  std::string caFile, Confirm confirm);

    // Whether `id` can be a device id of the service; it becomes part of the request's path.
    static bool IsDeviceId(const std::string& id);
    ServiceClient& Client() { return client_; }

    AccessResult ReadState() override;
    AccessResult Route(int input, int output) override;
    AccessResult ReadEdid(int input) override;
    AccessResult WriteEdid(int input, InputEdidSetting setting) override;
    AccessResult ReadName() override;
    AccessResult WriteName(const std::string& utf8) override;
    AccessResult ReadNetRecord() override;
    AccessResult WriteNetRecord(NetworkChange change) override;
    AccessResult System(SystemCommand command, bool on) override;

    const DeviceState& State() const override { return state_; }
    std::optional<bool> DebugOn() const override { return debug_; }
    std::string Where() const override;
    bool HoldsReportedValues() const override { return false; }
    // The service's answer does not say how it reaches the device: ip asks as over UDP.
    bool OverNetwork() const override { return true; }

private:
    // Sends `operation` for input or output `number` with `body`; with `reread` the device's
    // state is read again after it succeeded, for the commands that print the new value.
    AccessResult Send(ServiceOperation operation, int number, const QJsonObject& body, bool reread);

    ServiceClient client_;
    std::string device_;
    Confirm confirm_;
    DeviceState state_;
    std::optional<bool> debug_;
};
