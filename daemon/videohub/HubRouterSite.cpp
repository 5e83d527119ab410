#include "daemon/videohub/HubRouterSite.h"

#include <QJsonObject>
#include <cctype>
#include <functional>

#include "daemon/hub/SiteDevice.h"

namespace {

// A device whose MAC address is not known yet still needs an id that stays the same: one from
// its id in the configuration, 48 bits of its FNV-1a hash.
std::string UniqueIdOfName(const std::string& id) {
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char c : id) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text(12, '0');
    for (int k = 11; k >= 0; --k, hash >>= 4) {
        text[static_cast<std::size_t>(k)] = kHex[hash & 0xF];
    }
    return text;
}

}  // namespace

std::optional<std::string> UniqueIdOfMac(const std::string& mac) {
    std::string id;
    for (const char c : mac) {
        if (std::isxdigit(static_cast<unsigned char>(c))) {
            id += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        } else if (c != ':' && c != '-') {
            return std::nullopt;
        }
    }
    if (id.size() != 12 || id == "000000000000") {
        return std::nullopt;
    }
    return id;
}

HubRouterSite::HubRouterSite(SiteHub& hub, std::string device)
    : hub_(hub), device_(std::move(device)) {}

RouterSnapshot HubRouterSite::Snapshot() const {
    RouterSnapshot view;
    const SiteDeviceState* site = hub_.Model().Device(device_);
    if (site == nullptr) {
        return view;
    }
    const SiteDevice* device = hub_.Device(device_);
    const QJsonObject state = device != nullptr ? device->State() : QJsonObject();
    view.present = device != nullptr && device->IsOnline() && !state.isEmpty();
    view.modelName = kRouterModelName;
    view.friendlyName = hub_.Model().DisplayName(device_);
    const std::string mac =
        state.value(u"network").toObject().value(u"mac").toString().toStdString();
    view.uniqueId = UniqueIdOfMac(mac).value_or(UniqueIdOfName(device_));
    for (int k = 0; k < kSitePorts; ++k) {
        const auto at = static_cast<std::size_t>(k);
        view.inputLabels[at] = hub_.Model().Label(device_, PortKind::Input, k + 1);
        view.outputLabels[at] = hub_.Model().Label(device_, PortKind::Output, k + 1);
        view.routes[at] = site->routes[at];
        view.lockOwners[at] = site->locks[at] ? site->locks[at]->owner : std::string();
    }
    return view;
}

std::string HubRouterSite::CheckRoute(const Actor& actor, int output, int input) const {
    return hub_.Model().CheckRoute(actor, {device_, output, input}, false);
}

void HubRouterSite::Route(const Actor& actor, int output, int input,
                          std::function<void(bool ok)> done) {
    hub_.Route(actor, device_, input, output, false,
               [done = std::move(done)](const HubResult& result) { done(result.ok()); });
}

std::string HubRouterSite::SetLabels(const Actor& actor, const std::vector<LabelEdit>& edits) {
    const SiteDeviceState* site = hub_.Model().Device(device_);
    if (site == nullptr) {
        return "No device " + device_ + " in this site.";
    }
    // The hub takes whole lists: the others keep what they are (empty is the default).
    std::optional<std::array<std::string, kSitePorts>> inputs;
    std::optional<std::array<std::string, kSitePorts>> outputs;
    for (const LabelEdit& edit : edits) {
        const bool input = edit.kind == PortKind::Input;
        auto& labels = input ? inputs : outputs;
        if (!labels) {
            labels = input ? site->inputLabels : site->outputLabels;
        }
        (*labels)[static_cast<std::size_t>(edit.number - 1)] = edit.label;
    }
    const HubResult result = hub_.SetLabels(actor, device_, inputs, outputs);
    return result.ok() ? std::string() : result.text;
}

std::string HubRouterSite::Lock(const Actor& actor, int output) {
    const HubResult result = hub_.Lock(actor, device_, output);
    return result.ok() ? std::string() : result.text;
}

std::string HubRouterSite::Unlock(const Actor& actor, int output) {
    const HubResult result = hub_.Unlock(actor, device_, output);
    return result.ok() ? std::string() : result.text;
}
