#pragma once

#include <array>

#include "common/qt/OperatorToggles.h"
#include "control/ipconfig/CIpConfigPage.h"
#include "control/ipconfig/DeferredIpConfigView.h"
#include "control/main/DeferredPage.h"

class IpAddressEdit;
class QCheckBox;
class QLineEdit;

// The "IP Config" tab: the device's address, mask and router, its MAC address, DHCP, and
// "Get IP Config" / "Save IP Config".
class IpConfigPageWidget : public DeferredPage, public IIpConfigView {
    Q_OBJECT
public:
    explicit IpConfigPageWidget(PageContext& context, QWidget* parent = nullptr,
                                PageBuild build = PageBuild::Now);

    CIpConfigPage& Page() { return page_; }

    std::uint32_t Address(int id) const override;
    bool IsAddressComplete(int id) const override;
    void SetAddress(int id, std::uint32_t address) override;
    void SetAddressesEnabled(bool enabled) override;
    void SetMacText(const std::string& text) override;
    bool IsDhcpChecked() const override;
    void SetDhcpChecked(bool checked) override;

private:
    void BuildControls() override;
    IpAddressEdit* AddressControl(int id) const;

    std::array<IpAddressEdit*, 3> addresses_{};  // 1074, 1075, 1076
    QLineEdit* mac_ = nullptr;
    QCheckBox* dhcp_ = nullptr;
    OperatorToggles toggles_;
    DeferredIpConfigView view_;  // the page's view; these controls once built
    CIpConfigPage page_;
};
