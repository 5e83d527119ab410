/*
 * Moves the device's network settings between the shared netRecord and the page's controls.
 * ShowIpConfig copies the record into the view, and SaveIpConfig copies the view's addresses back
 * and hands the whole record to a write request. ApplyDhcpChoice changes only the DHCP byte in
 * memory and sends nothing, so that choice waits in the record for the next save.
 */
#include "control/ipconfig/CIpConfigPage.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "common/protocol/ProtocolCodes.h"
#include "common/protocol/RequestFrames.h"
#include "common/ui/MessageBoxes.h"
#include "control/main/DeviceState.h"
#include "control/main/LinkState.h"
#include "control/network/Ipv4Address.h"
#include "control/network/NetRecord.h"

namespace {

constexpr std::size_t kDhcpByte = 18;

// Where each address control keeps its four octets in the record, and what operators call it.
struct AddressField {
    int control;
    std::size_t offset;
    const char* name;
};
constexpr std::array<AddressField, 3> kAddressFields{{
    {ipctl::kHostAddress, netrecord::kHost, "Host IP Address"},
    {ipctl::kNetMask, netrecord::kMask, "Net Mask"},
    {ipctl::kRouterAddress, netrecord::kRouter, "Router IP Address"},
}};

}  // namespace

CIpConfigPage::CIpConfigPage(PageContext& context, IIpConfigView& view)
    : context_(context), view_(view) {}

void CIpConfigPage::RequestIpConfig() {
    context_.sender.SendFrame(BuildRequest<RequestKind::Read>(code::kNetRecord));
}

void CIpConfigPage::ShowIpConfig() {
    const auto& record = context_.device.netRecord;
    for (const auto& field : kAddressFields) {
        view_.SetAddress(field.control, netrecord::Address(record, field.offset));
    }
    // Six two-digit bytes and five three-character separators make 27 characters; with the closing
    // zero that is 28 of the 32.
    std::array<char, 32> mac{};
    std::snprintf(mac.data(), mac.size(), "%02X : %02X : %02X : %02X : %02X : %02X", record[0],
                  record[1], record[2], record[3], record[4], record[5]);
    view_.SetMacText(mac.data());
    // Any nonzero byte counts as DHCP on; ApplyDhcpChoice writes back only 0 or 1.
    const bool dhcp = record[kDhcpByte] != 0;
    view_.SetDhcpChecked(dhcp);
    view_.SetAddressesEnabled(!dhcp);
}

// "9 . . ." would otherwise go out as 9.0.0.0: an address the operator never chose.
std::optional<std::string> CIpConfigPage::IncompleteAddresses() const {
    std::vector<const char*> names;
    for (const auto& field : kAddressFields) {
        if (!view_.IsAddressComplete(field.control)) {
            names.push_back(field.name);
        }
    }
    if (names.empty()) {
        return std::nullopt;
    }
    // With all three incomplete, i = 1 adds ", " and i = 2, the last, adds " and ": "Host IP
    // Address, Net Mask and Router IP Address".
    std::string list = names.front();
    for (std::size_t i = 1; i < names.size(); ++i) {
        list += (i + 1 == names.size() ? " and " : ", ") + std::string(names[i]);
    }
    return "Nothing was saved: the " + list + (names.size() == 1 ? " has" : " have") +
           " empty fields. Fill in all four numbers of an address, or press Get IP Config to "
           "show the device's own.";
}

void CIpConfigPage::SaveIpConfig() {
    if (const auto refusal = IncompleteAddresses()) {
        context_.boxes.ShowMessage(*refusal);
        return;
    }
    // Over the network a new address or mask can cut the very link the frame travels on.
    const bool overNetwork = context_.links.serialOpen != 1 && context_.links.networkOn == 1;
    // With serialOpen at 1 the question is skipped, even when networkOn is 1 too.
    if (overNetwork && !context_.boxes.AskYesNoDefaultNo(kOverNetworkQuestion)) {
        return;
    }
    // The addresses change only after both early returns, so a refused or declined save leaves
    // them in the record as they were.
    auto& record = context_.device.netRecord;
    for (const auto& field : kAddressFields) {
        netrecord::SetAddress(record, field.offset, view_.Address(field.control));
    }
    context_.sender.SendFrame(BuildRequest<RequestKind::IpConfigWrite>(code::kNetRecord, record));
}

void CIpConfigPage::ApplyDhcpChoice() {
    const bool dhcp = view_.IsDhcpChecked();
    context_.device.netRecord[kDhcpByte] = dhcp ? 1 : 0;
    view_.SetAddressesEnabled(!dhcp);
}
