/*
 * Lets the user tie a COM number to a plugged-in serial adapter. The data lives in assignment_,
 * and ShowRows copies its rows into the list in the same order, so a list position doubles as an
 * index into Rows(). Selecting an adapter shows its present number, and AssignSelected passes the
 * chosen number to assignment_, redraws the list and tells the owner through the callback. Sorting
 * or filtering the list on its own would break this link between position and row.
 */
#include "common/qt/ComAssignDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "common/qt/QtText.h"
#include "common/serial/PortMap.h"

QString ComAssignDialog::MenuText() {
    return QStringLiteral("Assign COM numbers…");
}

// The widgets get the dialog as parent, which deletes them with it. `assigned` may be empty; it is
// tested before it is called.
ComAssignDialog::ComAssignDialog(QWidget* parent, std::function<void()> assigned,
                                 CComAssignment::AdapterSource source)
    : QDialog(parent),
      assignment_(std::move(source)),
      assigned_(std::move(assigned)),
      adapters_(new QTreeWidget(this)),
      number_(new QComboBox(this)),
      assign_(new QPushButton(QStringLiteral("&Assign"), this)),
      status_(new QLabel(this)) {
    setWindowTitle(QStringLiteral("Assign COM numbers"));
    auto* intro = new QLabel(
        QStringLiteral("A COM number given to an adapter stays with it whatever the order in "
                       "which adapters are plugged in: the number's link in %1 names the "
                       "adapter's name in /dev/serial/by-id.")
            .arg(Q(portmap::PortDirectory())),
        this);
    intro->setWordWrap(true);

    adapters_->setObjectName(QStringLiteral("adapters"));
    adapters_->setAccessibleName(QStringLiteral("Serial adapters"));
    adapters_->setHeaderLabels({QStringLiteral("COM"), QStringLiteral("Adapter"),
                                QStringLiteral("Device"), QStringLiteral("Stable name")});
    adapters_->setRootIsDecorated(false);
    adapters_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);

    number_->setObjectName(QStringLiteral("number"));
    number_->setAccessibleName(QStringLiteral("COM number for the selected adapter"));
    // The entries run from COM1 without gaps, so COM n sits at index n - 1, which the selection
    // handler below relies on. The number is also stored as item data, where AssignSelected reads
    // it.
    for (unsigned n = 1; n <= portmap::kMaxComNumber; ++n) {
        number_->addItem(QStringLiteral("COM%1").arg(n), n);
    }
    auto* numberLabel = new QLabel(QStringLiteral("&Number:"), this);
    // The buddy makes the label's Alt+N shortcut move the focus to the number box.
    numberLabel->setBuddy(number_);
    assign_->setObjectName(QStringLiteral("assign"));
    assign_->setAccessibleName(QStringLiteral("Assign the COM number to the selected adapter"));
    status_->setObjectName(QStringLiteral("status"));
    status_->setWordWrap(true);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* row = new QHBoxLayout;
    row->addWidget(numberLabel);
    row->addWidget(number_);
    row->addWidget(assign_);
    row->addStretch();
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addWidget(adapters_, 1);
    layout->addLayout(row);
    layout->addWidget(status_);
    layout->addWidget(buttons);

    // A Close button has the reject role, so pressing it arrives as rejected.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(assign_, &QPushButton::clicked, this, &ComAssignDialog::AssignSelected);
    // Connected before the first ShowRows, so that the selection made there already sets the
    // number box and the button.
    connect(adapters_, &QTreeWidget::currentItemChanged, this, [this] {
        const int index = adapters_->currentIndex().row();
        const bool chosen = index >= 0;
        assign_->setEnabled(chosen);
        if (chosen) {
            const auto& current = assignment_.Rows()[static_cast<std::size_t>(index)].comNumber;
            // An adapter without a number leaves the box as it was; one with COM3 selects index 2.
            if (current) {
                number_->setCurrentIndex(static_cast<int>(*current) - 1);
            }
        }
    });
    // Has to come before ShowRows, which displays the rows but does not look for adapters itself.
    assignment_.Refresh();
    ShowRows();
    resize(640, 320);
}

void ComAssignDialog::ShowRows() {
    // Read before clear(), which removes the items and the selection with them.
    const int selected = adapters_->currentIndex().row();
    adapters_->clear();
    for (const auto& row : assignment_.Rows()) {
        const AdapterInfo& adapter = row.adapter;
        auto* item = new QTreeWidgetItem(adapters_);
        item->setText(0, row.comNumber ? QStringLiteral("COM%1").arg(*row.comNumber) : QString());
        const std::string description = AdapterDescription(adapter);
        item->setText(1,
                      description.empty() ? QStringLiteral("(unknown adapter)") : Q(description));
        item->setText(2, Q(adapter.devicePath));
        item->setText(3, Q(adapter.byIdPath));
    }
    // The status is touched only for an empty list, so that the success message from
    // AssignSelected otherwise survives the redraw.
    if (assignment_.Rows().empty()) {
        status_->setText(
            QStringLiteral("No serial adapter with a name in /dev/serial/by-id is plugged in."));
    }
    const int count = adapters_->topLevelItemCount();
    // The selection is restored by position, not by adapter. With row 3 selected and two rows
    // left, it falls back to row 0; with no rows nothing is selected.
    adapters_->setCurrentItem(
        count == 0 ? nullptr
                   : adapters_->topLevelItem(selected >= 0 && selected < count ? selected : 0));
    // Set here as well because an empty list need not cause a selection change, and the button
    // would then keep its earlier state.
    assign_->setEnabled(count > 0);
}

void ComAssignDialog::AssignSelected() {
    const int index = adapters_->currentIndex().row();
    if (index < 0) {
        return;
    }
    const auto n = number_->currentData().toUInt();
    std::string error;
    const AdapterInfo& adapter = assignment_.Rows()[static_cast<std::size_t>(index)].adapter;
    // Copied before Assign, so that the message below does not depend on the row staying
    // unchanged. The stable name is preferred, with the device path as fallback.
    const std::string target = adapter.byIdPath.empty() ? adapter.devicePath : adapter.byIdPath;
    // On failure the reason is shown, the list stays as it is and the owner is not told.
    if (!assignment_.Assign(static_cast<std::size_t>(index), n, error)) {
        status_->setText(QStringLiteral("COM%1 could not be assigned: %2").arg(n).arg(Q(error)));
        return;
    }
    status_->setText(QStringLiteral("COM%1 now stands for %2.").arg(n).arg(Q(target)));
    ShowRows();
    // Calling an empty std::function would throw. The call comes last, when the new assignment is
    // already in place and shown.
    if (assigned_) {
        assigned_();
    }
}
