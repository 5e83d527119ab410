/*
 * Turns a device command into the two texts the history keeps, what was done and the value sent,
 * with the network command's value put together from the fields it carries.
 */
#include "daemon/hub/CommandRecord.h"

#include <utility>

#include "control/network/Ipv4Address.h"

namespace {

std::string NetRecordText(const DeviceCommand& c) {
    std::string text;
    const auto add = [&text](const char* field, const std::string& value) {
        text += (text.empty() ? "" : " ") + std::string(field) + " " + value;
    };
    for (const auto& [field, value] : {std::pair{"address", &c.address}, std::pair{"mask", &c.mask},
                                       std::pair{"gateway", &c.gateway}}) {
        if (*value) {
            add(field, ipv4::ToDotted(**value));
        }
    }
    if (c.dhcp) {
        add("dhcp", *c.dhcp ? "on" : "off");
    }
    return text;
}

}  // namespace

std::optional<CommandRecord> RecordOf(const DeviceCommand& c) {
    using Kind = DeviceCommand::Kind;
    // Without a default label, compilers can warn when a new kind is not handled here; the return
    // after the switch covers values outside the enum.
    switch (c.kind) {
        case Kind::Edid:
            return CommandRecord{
                "edid input " + std::to_string(c.input),
                "mode " + std::to_string(c.mode) + " options " + std::to_string(c.options)};
        case Kind::Name:
            return CommandRecord{"device name", c.name};
        case Kind::NetRecord:
            return CommandRecord{"network", NetRecordText(c)};
        case Kind::Reset:
            return CommandRecord{"restart", ""};
        case Kind::Defaults:
            return CommandRecord{"defaults", ""};
        case Kind::PowerOn:
            return CommandRecord{"power", "on"};
        case Kind::PowerOff:
            return CommandRecord{"power", "off"};
        case Kind::Route:  // routes have records of their own
        case Kind::RouteAll:
        case Kind::ReadState:
            return std::nullopt;
    }
    return std::nullopt;
}
