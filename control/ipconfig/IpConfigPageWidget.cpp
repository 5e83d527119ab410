/*
 * Builds the IP page's Qt controls and serves as the view that the page logic in page_ reads and
 * draws on. Button clicks and DHCP ticks go to page_, whose answers come back through view_: kept
 * there at first, then passed to this widget once BuildControls has attached it. The setters and
 * getters here dereference control pointers that are null until BuildControls has run.
 */
#include "control/ipconfig/IpConfigPageWidget.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/qt/AccessibleValue.h"
#include "control/network/IpAddressEdit.h"

namespace {

// The index of a row in kAddressRows is also its grid row and its slot in addresses_, so the three
// must stay in step.
struct AddressRow {
    int id;
    const char* label;
    const char* description;
};
constexpr std::array<AddressRow, 3> kAddressRows{{
    {ipctl::kHostAddress, "Host IP Address:", "Device IP address"},
    {ipctl::kNetMask, "Net Mask:", "Net mask"},
    {ipctl::kRouterAddress, "Router IP Address:", "Router IP address"},
}};

}  // namespace

// page_ is constructed with a reference to view_, which is declared before it and so already
// exists at that point and is destroyed after it.
IpConfigPageWidget::IpConfigPageWidget(PageContext& context, QWidget* parent, PageBuild build)
    : DeferredPage(parent), page_(context, view_) {
    setObjectName(QStringLiteral("132"));
    BuildNowIf(build);
}

void IpConfigPageWidget::BuildControls() {
    auto* group = new QGroupBox(QStringLiteral("IP Address Setting"), this);
    auto* grid = new QGridLayout(group);
    grid->setColumnStretch(2, 1);  // the fields keep the width of an address
    grid->setVerticalSpacing(10);
    for (std::size_t i = 0; i < kAddressRows.size(); ++i) {
        const auto& row = kAddressRows[i];
        auto* label = new QLabel(QString::fromUtf8(row.label), group);
        auto* edit = new IpAddressEdit(QString::fromUtf8(row.description), group);
        edit->setObjectName(QString::number(row.id));
        label->setBuddy(edit);
        grid->addWidget(label, static_cast<int>(i), 0);
        grid->addWidget(edit, static_cast<int>(i), 1);
        addresses_[i] = edit;
    }
    auto* macLabel = new QLabel(QStringLiteral("MAC Address:"), group);
    mac_ = new QLineEdit(group);
    mac_->setObjectName(QString::number(ipctl::kMac));
    mac_->setAlignment(Qt::AlignCenter);
    mac_->setEnabled(false);
    DescribeValueEdit(*mac_, QStringLiteral("MAC address"));
    // Wide enough for a full address in the spaced form ShowIpConfig prints, plus 16 pixels for
    // the frame and margins.
    mac_->setMinimumWidth(
        mac_->fontMetrics().horizontalAdvance(QStringLiteral("00 : 00 : 00 : 00 : 00 : 00")) + 16);
    macLabel->setBuddy(mac_);
    // The address rows take grid rows 0 to 2, so the MAC address goes in row 3 and DHCP in row 4;
    // another address row would have to move both.
    grid->addWidget(macLabel, 3, 0);
    grid->addWidget(mac_, 3, 1);

    dhcp_ = new QCheckBox(QStringLiteral("DHCP"), group);
    dhcp_->setObjectName(QString::number(ipctl::kDhcp));
    grid->addWidget(dhcp_, 4, 1);
    // Every way of ticking the box applies it; ShowIpConfig's own ticks do not.
    toggles_.Connect(*dhcp_, [this](bool) { page_.ApplyDhcpChoice(); });

    auto* get = new QPushButton(QStringLiteral("Get IP Config"), this);
    get->setObjectName(QString::number(ipctl::kGet));
    connect(get, &QPushButton::clicked, this, [this] { page_.RequestIpConfig(); });
    auto* save = new QPushButton(QStringLiteral("Save IP Config"), this);
    save->setObjectName(QString::number(ipctl::kSave));
    connect(save, &QPushButton::clicked, this, [this] { page_.SaveIpConfig(); });

    // Created without a parent; addLayout below hands it to the column, which then owns it.
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(get);
    buttons->addWidget(save);

    auto* column = new QVBoxLayout(this);
    column->addWidget(group);
    column->addLayout(buttons);
    column->addStretch(1);
    // Attached last, because from here on the page's calls reach this widget's own setters, which
    // need every control to exist.
    view_.Attach(*this);
}

IpAddressEdit* IpConfigPageWidget::AddressControl(int id) const {
    for (std::size_t i = 0; i < kAddressRows.size(); ++i) {
        if (kAddressRows[i].id == id) {
            return addresses_[i];
        }
    }
    return addresses_[0];  // not reached: the logic names only these three
}

std::uint32_t IpConfigPageWidget::Address(int id) const {
    return AddressControl(id)->Address();
}

bool IpConfigPageWidget::IsAddressComplete(int id) const {
    return AddressControl(id)->IsComplete();
}

void IpConfigPageWidget::SetAddress(int id, std::uint32_t address) {
    AddressControl(id)->SetAddress(address);
}

// Reaches the three address fields only; the MAC field stays disabled and the DHCP box stays
// usable, so DHCP can be turned off again.
void IpConfigPageWidget::SetAddressesEnabled(bool enabled) {
    for (auto* edit : addresses_) {
        edit->setEnabled(enabled);
    }
}

void IpConfigPageWidget::SetMacText(const std::string& text) {
    mac_->setText(QString::fromStdString(text));
}

bool IpConfigPageWidget::IsDhcpChecked() const {
    return dhcp_->isChecked();
}

// Goes through Redraw because the box is connected through toggles_: showing the record must not
// count as an operator's choice and run ApplyDhcpChoice.
void IpConfigPageWidget::SetDhcpChecked(bool checked) {
    toggles_.Redraw([&] { dhcp_->setChecked(checked); });
}
