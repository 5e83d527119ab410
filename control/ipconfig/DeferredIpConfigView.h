#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "control/ipconfig/IpConfigView.h"
#include "control/main/DeferredView.h"

// The IP page's view until its controls are built (DeferredView). An address never set reads
// as the blank control does: 0, and not complete.
class DeferredIpConfigView : public DeferredView<IIpConfigView> {
public:
    std::uint32_t Address(int id) const override;
    bool IsAddressComplete(int id) const override;
    void SetAddress(int id, std::uint32_t address) override;
    void SetAddressesEnabled(bool enabled) override;
    void SetMacText(const std::string& text) override;
    bool IsDhcpChecked() const override;
    void SetDhcpChecked(bool checked) override;

private:
    void ShowKeptIn(IIpConfigView& controls) override;

    std::map<int, std::uint32_t> addresses_;
    std::optional<bool> addressesEnabled_;
    std::optional<std::string> mac_;
    std::optional<bool> dhcp_;
};
