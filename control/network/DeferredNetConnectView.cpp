/*
 * Stands in for the page's controls until they exist. While controls_ is null, setters store the
 * latest value for each control id and getters answer from that store; afterwards calls go
 * straight to the controls. ShowKeptIn replays the store into the real view.
 */
#include "control/network/DeferredNetConnectView.h"

void DeferredNetConnectView::SetEnabled(int id, bool enabled) {
    if (controls_ != nullptr) {
        controls_->SetEnabled(id, enabled);
        return;
    }
    // A later call for the same id overwrites this one, so false followed by true is replayed
    // once, as true.
    enabled_[id] = enabled;
}

void DeferredNetConnectView::SetVisible(int id, bool visible) {
    if (controls_ != nullptr) {
        controls_->SetVisible(id, visible);
        return;
    }
    visible_[id] = visible;
}

void DeferredNetConnectView::SetCaption(int id, const std::string& caption) {
    if (controls_ != nullptr) {
        controls_->SetCaption(id, caption);
        return;
    }
    captions_[id] = caption;
}

std::uint32_t DeferredNetConnectView::Address(int id) const {
    if (controls_ != nullptr) {
        return controls_->Address(id);
    }
    const auto kept = addresses_.find(id);
    // Looked up with find, so that reading a control that was never set adds no entry that would
    // be replayed later.
    return kept == addresses_.end() ? 0 : kept->second;
}

void DeferredNetConnectView::SetAddress(int id, std::uint32_t address) {
    if (controls_ != nullptr) {
        controls_->SetAddress(id, address);
        return;
    }
    addresses_[id] = address;
}

std::string DeferredNetConnectView::Text(int id) const {
    if (controls_ != nullptr) {
        return controls_->Text(id);
    }
    const auto kept = texts_.find(id);
    return kept == texts_.end() ? std::string() : kept->second;
}

void DeferredNetConnectView::SetText(int id, const std::string& text) {
    if (controls_ != nullptr) {
        controls_->SetText(id, text);
        return;
    }
    texts_[id] = text;
}

void DeferredNetConnectView::AppendDeviceList(const std::string& text) {
    if (controls_ != nullptr) {
        controls_->AppendDeviceList(text);
        return;
    }
    // Shares its entry with SetText, so a SetText for the list replaces what was appended so far.
    // The first append to an unset list starts from an empty string.
    texts_[netctl::kDeviceList] += text;
}

void DeferredNetConnectView::ClearDeviceNumbers() {
    if (controls_ != nullptr) {
        controls_->ClearDeviceNumbers();
        return;
    }
    deviceNumbers_.clear();
    // The selection is an index into the numbers just removed, so it can't outlive them.
    selectedNumber_.reset();
}

void DeferredNetConnectView::AddDeviceNumber(const std::string& number) {
    if (controls_ != nullptr) {
        controls_->AddDeviceNumber(number);
        return;
    }
    deviceNumbers_.push_back(number);
}

void DeferredNetConnectView::SelectDeviceNumber(int entry) {
    if (controls_ != nullptr) {
        controls_->SelectDeviceNumber(entry);
        return;
    }
    // Kept as an optional, so that no selection stays distinct from entry 0, the first number.
    selectedNumber_ = entry;
}

void DeferredNetConnectView::ShowKeptIn(INetConnectView& controls) {
    for (const auto& [id, on] : enabled_) {
        controls.SetEnabled(id, on);
    }
    for (const auto& [id, on] : visible_) {
        controls.SetVisible(id, on);
    }
    for (const auto& [id, caption] : captions_) {
        controls.SetCaption(id, caption);
    }
    for (const auto& [id, address] : addresses_) {
        controls.SetAddress(id, address);
    }
    for (const auto& [id, text] : texts_) {
        controls.SetText(id, text);
    }
    // The numbers go in before the selection, which needs its entry to exist. They are added in
    // the order they arrived, so each index still means the same number.
    for (const std::string& number : deviceNumbers_) {
        controls.AddDeviceNumber(number);
    }
    ShowIfKept(selectedNumber_, [&](int entry) { controls.SelectDeviceNumber(entry); });
    texts_.clear();  // the device list may be long; the controls hold it from now on
}
