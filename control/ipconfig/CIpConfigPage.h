#pragma once

#include <optional>
#include <string>

#include "control/ipconfig/IpConfigView.h"
#include "control/main/PageOperations.h"

// The "IP Config" page: shows the device's network record (MAC, address, mask, router, DHCP),
// reads it from the device and writes the operator's changes back. The record lives in
// DeviceState.netRecord; the addresses reach it on "Save IP Config", the DHCP choice at once.
class CIpConfigPage : public IIpConfigPageOps {
public:
    // Asked before a record is written over the network.
    static constexpr const char* kOverNetworkQuestion =
        "The device is reached over the network: a new address can cut the link. Save IP "
        "Config?";

    CIpConfigPage(PageContext& context, IIpConfigView& view);

    // Nothing to set up: the page shows the record when the device reports it.
    void InitPage() {}

    // IIpConfigPageOps
    void RequestIpConfig() override;  // 1001, and after every full-state reply
    void ShowIpConfig() override;     // after a 0x40 reply

    void SaveIpConfig();     // 1002
    void ApplyDhcpChoice();  // 1072 clicked

private:
    // The box text that refuses a save while an address control has blank fields.
    std::optional<std::string> IncompleteAddresses() const;

    PageContext& context_;
    IIpConfigView& view_;
};
