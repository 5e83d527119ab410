#pragma once

#include <string>

#include "daemon/hub/SiteHub.h"
#include "daemon/videohub/RouterSite.h"

// One device of the site hub as the router protocol's sessions see it.
class HubRouterSite : public RouterSite {
public:
    HubRouterSite(SiteHub& hub, std::string device);

    RouterSnapshot Snapshot() const override;
    std::string CheckRoute(const Actor& actor, int output, int input) const override;
    void Route(const Actor& actor, int output, int input,
               std::function<void(bool ok)> done) override;
    std::string SetLabels(const Actor& actor, const std::vector<LabelEdit>& edits) override;
    std::string Lock(const Actor& actor, int output) override;
    std::string Unlock(const Actor& actor, int output) override;

    const std::string& DeviceId() const { return device_; }

private:
    SiteHub& hub_;
    std::string device_;
};

// The model name every switcher of the site shows to router clients.
inline constexpr const char* kRouterModelName = "Lumarix HDMI 2.0 Matrix 8x8";

// The 12 hex digits of a MAC address text ("00:1a:2b:..."), upper case; none for anything else.
std::optional<std::string> UniqueIdOfMac(const std::string& mac);
