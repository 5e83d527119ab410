#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "control/main/DeferredView.h"
#include "control/network/NetConnectView.h"

// The network page's view until its controls are built (DeferredView). Blank addresses read as
// 0, and edits and the device list never set as empty, as the untouched controls read.
class DeferredNetConnectView : public DeferredView<INetConnectView> {
public:
    void SetEnabled(int id, bool enabled) override;
    void SetVisible(int id, bool visible) override;
    void SetCaption(int id, const std::string& caption) override;
    std::uint32_t Address(int id) const override;
    void SetAddress(int id, std::uint32_t address) override;
    std::string Text(int id) const override;
    void SetText(int id, const std::string& text) override;
    void AppendDeviceList(const std::string& text) override;
    void ClearDeviceNumbers() override;
    void AddDeviceNumber(const std::string& number) override;
    void SelectDeviceNumber(int entry) override;

private:
    void ShowKeptIn(INetConnectView& controls) override;

    std::map<int, bool> enabled_;
    std::map<int, bool> visible_;
    std::map<int, std::string> captions_;
    std::map<int, std::uint32_t> addresses_;
    std::map<int, std::string> texts_;  // the device list's whole text among them
    std::vector<std::string> deviceNumbers_;
    std::optional<int> selectedNumber_;
};
