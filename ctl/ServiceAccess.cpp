/*
 * Carries out device operations as HTTP requests to the service. The public methods choose the
 * operation and build its JSON body; Send fills in the route, calls the client and handles the
 * answer. state_ and debug_ change only through a read that succeeded, so a command sent without a
 * reread leaves them as they were. Where the operator has to be asked, that comes before the
 * request.
 */
#include "ctl/ServiceAccess.h"

#include <QJsonObject>
#include <algorithm>

#include "control/ipconfig/CIpConfigPage.h"
#include "control/network/Ipv4Address.h"
#include "control/system/CSystemPage.h"
#include "ctl/StateFromJson.h"

namespace {

// The service's routes, one per operation: {device} is the device's id, {n} an input's number.
struct ServiceRoute {
    ServiceOperation operation;
    const char* method;
    const char* path;
};

// clang-format off
constexpr ServiceRoute kRoutes[] = {
    {ServiceOperation::Device,   "GET",  "/api/devices/{device}"},
    {ServiceOperation::Route,    "POST", "/api/devices/{device}/route"},
    {ServiceOperation::Edid,     "PUT",  "/api/devices/{device}/inputs/{n}/edid"},
    {ServiceOperation::Name,     "PUT",  "/api/devices/{device}/name"},
    {ServiceOperation::Ip,       "PUT",  "/api/devices/{device}/network"},
    {ServiceOperation::Restart,  "POST", "/api/devices/{device}/restart"},
    {ServiceOperation::Defaults, "POST", "/api/devices/{device}/defaults"},
    {ServiceOperation::Power,    "POST", "/api/devices/{device}/power"},
};
// clang-format on

const ServiceRoute& RouteOf(ServiceOperation operation) {
    // The result is dereferenced unchecked, so each ServiceOperation needs its row in kRoutes; add
    // both together.
    return *std::find_if(std::begin(kRoutes), std::end(kRoutes),
                         [operation](const ServiceRoute& r) { return r.operation == operation; });
}

QString Dotted(std::uint32_t address) {
    return QString::fromStdString(ipv4::ToDotted(address));
}

// Nothing was sent: the operator said No to the page's question.
AccessResult Declined() {
    return {false, "Cancelled: nothing was sent.", kExitFailed};
}

}  // namespace

ServiceAccess::ServiceAccess(QUrl base, std::string device, std::string token, int timeoutMs,
                             std::string caFile, Confirm confirm)
    : client_(std::move(base), std::move(token), timeoutMs, std::move(caFile)),
      device_(std::move(device)),
      confirm_(std::move(confirm)) {}

// Characters such as '/', '.', '%', '?' and '{' are refused, so an id can neither change the route
// nor bring in a placeholder. Unlike std::isalnum, the ranges spelled out here do not depend on
// the locale. The constructor does not repeat this check, so its caller has to make it.
bool ServiceAccess::IsDeviceId(const std::string& id) {
    return !id.empty() && id.size() <= 64 && std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '-';
    });
}

std::string ServiceAccess::Where() const {
    return "device " + device_ + " at " + client_.Base().toDisplayString().toStdString();
}

AccessResult ServiceAccess::Send(ServiceOperation operation, int number, const QJsonObject& body,
                                 bool reread) {
    const ServiceRoute& route = RouteOf(operation);
    QString path = QString::fromLatin1(route.path);
    path.replace(QStringLiteral("{device}"), QString::fromStdString(device_));
    path.replace(QStringLiteral("{n}"), QString::number(number));
    QJsonObject answer;
    const bool read = operation == ServiceOperation::Device;
    // A command goes out with a JSON body even when it has no values, as {}; only the read has
    // none.
    AccessResult result =
        client_.Call(route.method, path, read ? std::nullopt : std::optional(body), answer);
    if (!result.ok) {
        return result;
    }
    if (read) {
        // Only an explicit false counts as offline; a missing or null value goes on to the parser.
        if (answer[QStringLiteral("online")] == QJsonValue(false)) {
            // As the device's own link would: no answer, no state.
            return {false, "lumarixd: device " + device_ + " is offline", kExitFailed};
        }
        std::string error;
        // On failure StateFromJson writes neither state_ nor debug_, so the last good mirror
        // stays.
        if (!StateFromJson(answer, state_, debug_, error)) {
            return {false, "lumarixd's answer: " + error, kExitFailed};
        }
        return {true, {}, kExitOk};
    }
    if (reread) {
        // The service has already accepted the command here, so a failure reported from the reread
        // does not mean that the command failed. When the reread succeeds, the command's own
        // result and text are returned.
        if (AccessResult state = ReadState(); !state.ok) {
            return state;
        }
    }
    return result;
}

AccessResult ServiceAccess::ReadState() {
    return Send(ServiceOperation::Device, 0, {}, false);
}

// Output 0 stands for all outputs and goes out as the string "all"; other outputs go as numbers.
AccessResult ServiceAccess::Route(int input, int output) {
    return Send(ServiceOperation::Route, 0,
                {{QStringLiteral("input"), input},
                 {QStringLiteral("output"),
                  output == 0 ? QJsonValue(QStringLiteral("all")) : QJsonValue(output)}},
                false);
}

AccessResult ServiceAccess::ReadEdid(int) {
    return ReadState();
}

AccessResult ServiceAccess::WriteEdid(int input, InputEdidSetting setting) {
    return Send(
        ServiceOperation::Edid, input,
        {{QStringLiteral("mode_code"), setting.mode}, {QStringLiteral("options"), setting.options}},
        true);
}

AccessResult ServiceAccess::ReadName() {
    return ReadState();
}

AccessResult ServiceAccess::WriteName(const std::string& utf8) {
    return Send(ServiceOperation::Name, 0, {{QStringLiteral("name"), QString::fromStdString(utf8)}},
                true);
}

AccessResult ServiceAccess::ReadNetRecord() {
    return ReadState();
}

AccessResult ServiceAccess::WriteNetRecord(NetworkChange change) {
    // With an empty Confirm no question is asked and the record is sent at once.
    if (confirm_ && !confirm_(CIpConfigPage::kOverNetworkQuestion)) {
        return Declined();
    }
    QJsonObject body;
    const std::pair<const char*, const std::optional<std::uint32_t>&> fields[] = {
        {"address", change.address}, {"mask", change.mask}, {"gateway", change.gateway}};
    for (const auto& [key, value] : fields) {
        // Tests whether the field is set: one left out is missing from the body rather than sent
        // as zero.
        if (value) {
            body.insert(QString::fromLatin1(key), Dotted(*value));
        }
    }
    // Presence again, not the flag itself: dhcp set to false still has to reach the service as
    // false.
    if (change.dhcp) {
        body.insert(QStringLiteral("dhcp"), *change.dhcp);
    }
    return Send(ServiceOperation::Ip, 0, body, true);
}

AccessResult ServiceAccess::System(SystemCommand command, bool on) {
    switch (command) {
        case SystemCommand::Reset:
            if (confirm_ && !confirm_(CSystemPage::kResetQuestion)) {
                return Declined();
            }
            // Without a reread state_ keeps what it held before the restart.
            return Send(ServiceOperation::Restart, 0, {}, false);
        case SystemCommand::Defaults:
            if (confirm_ && !confirm_(CSystemPage::kDefaultsQuestion)) {
                return Declined();
            }
            return Send(ServiceOperation::Defaults, 0, {}, false);
        case SystemCommand::Power:
            return Send(ServiceOperation::Power, 0, {{QStringLiteral("on"), on}}, false);
        case SystemCommand::Debug:
            break;  // the command line refuses it before
    }
    return {false, kNoDebugSwitch, kExitUsage};
}
