/*
 * Stands in for the IP page's controls until they exist. While controls_ is null the setters keep
 * the latest value and the getters answer from what was kept; afterwards each call goes straight
 * to the controls. ShowKeptIn replays the kept values into them.
 */
#include "control/ipconfig/DeferredIpConfigView.h"

std::uint32_t DeferredIpConfigView::Address(int id) const {
    if (controls_ != nullptr) {
        return controls_->Address(id);
    }
    const auto kept = addresses_.find(id);
    return kept == addresses_.end() ? 0 : kept->second;
}

bool DeferredIpConfigView::IsAddressComplete(int id) const {
    if (controls_ != nullptr) {
        return controls_->IsAddressComplete(id);
    }
    // Being present is what counts, not the value: an address set to 0 is complete, one never set
    // is not.
    return addresses_.count(id) != 0;
}

void DeferredIpConfigView::SetAddress(int id, std::uint32_t address) {
    if (controls_ != nullptr) {
        controls_->SetAddress(id, address);
        return;
    }
    addresses_[id] = address;
}

void DeferredIpConfigView::SetAddressesEnabled(bool enabled) {
    if (controls_ != nullptr) {
        controls_->SetAddressesEnabled(enabled);
        return;
    }
    addressesEnabled_ = enabled;
}

void DeferredIpConfigView::SetMacText(const std::string& text) {
    if (controls_ != nullptr) {
        controls_->SetMacText(text);
        return;
    }
    mac_ = text;
}

bool DeferredIpConfigView::IsDhcpChecked() const {
    if (controls_ != nullptr) {
        return controls_->IsDhcpChecked();
    }
    return dhcp_.value_or(false);
}

void DeferredIpConfigView::SetDhcpChecked(bool checked) {
    if (controls_ != nullptr) {
        controls_->SetDhcpChecked(checked);
        return;
    }
    dhcp_ = checked;
}

// An address never set has no map entry, so its control is left alone. The optionals make the same
// distinction: a kept false differs from a value that was never given.
void DeferredIpConfigView::ShowKeptIn(IIpConfigView& controls) {
    for (const auto& [id, address] : addresses_) {
        controls.SetAddress(id, address);
    }
    ShowIfKept(addressesEnabled_, [&](bool on) { controls.SetAddressesEnabled(on); });
    ShowIfKept(mac_, [&](const std::string& text) { controls.SetMacText(text); });
    ShowIfKept(dhcp_, [&](bool on) { controls.SetDhcpChecked(on); });
}
