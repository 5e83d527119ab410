#pragma once

#include <cstdint>
#include <string>

// Control identifiers of the "IP Config" page.
namespace ipctl {
constexpr int kGet = 1001;
constexpr int kSave = 1002;
constexpr int kDhcp = 1072;
constexpr int kHostAddress = 1074;
constexpr int kNetMask = 1075;
constexpr int kRouterAddress = 1076;
constexpr int kMac = 1077;
}  // namespace ipctl

// What the IP page's logic shows and reads.
class IIpConfigView {
public:
    virtual ~IIpConfigView() = default;
    // Address controls 1074, 1075 and 1076; blank fields read as 0.
    virtual std::uint32_t Address(int id) const = 0;
    // Whether every field of the address control holds a number. A view whose addresses are
    // always whole keeps this default.
    virtual bool IsAddressComplete(int /*id*/) const { return true; }
    virtual void SetAddress(int id, std::uint32_t address) = 0;
    virtual void SetAddressesEnabled(bool enabled) = 0;
    virtual void SetMacText(const std::string& text) = 0;
    virtual bool IsDhcpChecked() const = 0;
    virtual void SetDhcpChecked(bool checked) = 0;
};
