#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "common/ui/MessageBoxes.h"
#include "control/edid/EdidView.h"
#include "control/ipconfig/IpConfigView.h"
#include "control/routing/RoutingView.h"
#include "control/system/SystemView.h"

// The pages' views for a program without a window: what a page would show as text (log lines,
// status lines, message boxes) goes to one status callback; what a page reads back from its
// controls (the IP page's addresses, the system page's debug choice) is kept here.
using StatusCallback = std::function<void(const std::string& text)>;

class HeadlessRoutingView : public IRoutingView {
public:
    explicit HeadlessRoutingView(StatusCallback status) : status_(std::move(status)) {}
    void SetRouteLabel(int, const std::string&) override {}
    void SetRouteConfirmed(int, bool) override {}
    void SetRowEnabled(int, bool) override {}
    void SetStatusEnabled(bool) override {}
    void AppendLogLine(const std::string& text) override { status_(text); }
    void ClearLog() override {}

private:
    StatusCallback status_;
};

class HeadlessEdidView : public IEdidView {
public:
    explicit HeadlessEdidView(StatusCallback status) : status_(std::move(status)) {}
    void SelectMode(int, int) override {}
    void SetOptionBox(int, int, bool) override {}
    void SelectAudio(int, int) override {}
    void SetOptionsVisible(int, bool) override {}
    void SetReadEnabled(int, bool) override {}
    void SetApplyEnabled(int, bool) override {}
    void SetStatusText(const std::string& text) override { status_(text); }

private:
    StatusCallback status_;
};

// Keeps the addresses and the DHCP choice as the page's controls would.
class HeadlessIpConfigView : public IIpConfigView {
public:
    std::uint32_t Address(int id) const override {
        const auto it = addresses_.find(id);
        return it == addresses_.end() ? 0 : it->second;
    }
    void SetAddress(int id, std::uint32_t address) override { addresses_[id] = address; }
    void SetAddressesEnabled(bool) override {}
    void SetMacText(const std::string&) override {}
    bool IsDhcpChecked() const override { return dhcp_; }
    void SetDhcpChecked(bool checked) override { dhcp_ = checked; }

private:
    std::map<int, std::uint32_t> addresses_;
    bool dhcp_ = false;
};

// Keeps the command text and the debug choice as the page's controls would; the debug state a
// reply reports is the selection the page draws (0 on, 1 off, -1 neither).
class HeadlessSystemView : public ISystemView {
public:
    std::string CommandText() const override { return command_; }
    void SetCommandText(const std::string& text) override { command_ = text; }
    int DebugSelection() const override { return debug_; }
    void SetDebugSelection(int selection) override { debug_ = selection; }
    void ShowDebugGroup(bool) override {}
    std::string UploadPath() const override { return {}; }
    void SetUploadPath(const std::string&) override {}
    void AppendUploadLog(const std::string&) override {}
    void ClearUploadLog() override {}
    void SetProgressRange(int) override {}
    void ShowProgress(const std::string&, int) override {}

private:
    std::string command_;
    int debug_ = -1;
};

// Message boxes without a screen: texts go to the status callback, a question to the
// confirmation callback (Yes when there is none), no file is ever chosen.
class HeadlessBoxes : public IMessageBoxes {
public:
    using Confirm = std::function<bool(const std::string& question)>;
    explicit HeadlessBoxes(StatusCallback status) : status_(std::move(status)) {}
    void SetConfirmation(Confirm confirm) { confirm_ = std::move(confirm); }

    void ShowMessage(const std::string& text, const std::string& detail = {}) override {
        status_(detail.empty() ? text : text + " (" + detail + ")");
    }
    bool AskYesNo(const std::string& text) override { return !confirm_ || confirm_(text); }
    bool AskYesNoDefaultNo(const std::string& text) override { return AskYesNo(text); }
    void ShowErrorBox(const std::string&, const std::string& text) override { status_(text); }
    std::optional<std::string> ChooseFileToOpen(const FileOpenRequest&) override {
        return std::nullopt;
    }
    std::optional<std::string> ChooseFileToSave(const FileOpenRequest&) override {
        return std::nullopt;
    }

private:
    StatusCallback status_;
    Confirm confirm_;
};
