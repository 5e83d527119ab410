#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "daemon/site/SiteTypes.h"

// What a router protocol session sees of its one device: the narrow view of the site hub that
// the session needs, so that it is tested without a hub, a device or a socket. Ports are numbered
// from 1 here, as on the site; the session numbers them from 0 on the wire.
struct RouterSnapshot {
    bool present = false;  // online, with its state read
    std::string modelName;
    std::string friendlyName;
    std::string uniqueId;                               // 12 hex digits
    std::array<std::string, kSitePorts> inputLabels;    // as the site shows them
    std::array<std::string, kSitePorts> outputLabels;   // as the site shows them
    std::array<std::optional<int>, kSitePorts> routes;  // the input on each output, once known
    std::array<std::string, kSitePorts> lockOwners;     // empty: not locked
    bool operator==(const RouterSnapshot&) const = default;
};

class RouterSite {
public:
    virtual ~RouterSite() = default;

    virtual RouterSnapshot Snapshot() const = 0;
    // Why `actor` may not route `input` to `output` (a lock of another, by name), or "".
    virtual std::string CheckRoute(const Actor& actor, int output, int input) const = 0;
    // Sends the route through the site; `done` runs later, never inside this call, with whether
    // the device confirmed it. The site publishes the change to every session itself.
    virtual void Route(const Actor& actor, int output, int input,
                       std::function<void(bool ok)> done) = 0;

    // Model changes, stored before they return: "" or why not.
    struct LabelEdit {
        PortKind kind = PortKind::Input;
        int number = 0;
        std::string label;
    };
    virtual std::string SetLabels(const Actor& actor, const std::vector<LabelEdit>& edits) = 0;
    virtual std::string Lock(const Actor& actor, int output) = 0;
    // Another's lock only with actor.admin.
    virtual std::string Unlock(const Actor& actor, int output) = 0;
};
