/*
 * Builds the routing page and carries out what its logic asks of the screen. Clicks go to page_,
 * which answers through the IRoutingView methods below, and ticks of timers_ reach it through
 * OnTimer. Rows are numbered 1-9 in those calls and 0-8 in buttons_, labels_ and the focus grid,
 * so each method subtracts one. Enabling and disabling go through the focus helpers, which must be
 * told before a button is disabled and after it is enabled.
 */
#include "control/routing/RoutingPageWidget.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>
#include <vector>

#include "common/qt/AccessibleValue.h"
#include "common/qt/DialogFont.h"
#include "common/qt/LogBox.h"
#include "control/routing/ButtonGridFocus.h"
#include "control/routing/RoutingGrid.h"

namespace {

// Object names are the control identifiers in decimal, such as "1023" for "Status".
QString Id(int id) {
    return QString::number(id);
}

// Completes the buttons' accessible names: "Input 3 to Output 5", or "Input 3 to all outputs" for
// row 9.
QString RowName(int row) {
    return row == kAllOutputsRow ? QStringLiteral("all outputs")
                                 : QStringLiteral("Output %1").arg(row);
}

// Large bold digits, in the CJK face the device's own tools use where it is installed.
QFont RouteLabelFont(const QFont& base) {
    // The size is set in pixels because the label it goes into has a fixed box of 36 by 26 pixels.
    QFont font = DialogFont(base, CjkFace::BeforeDesktopFace);
    font.setStyleHint(QFont::SansSerif);
    font.setBold(true);
    font.setPixelSize(22);
    return font;
}

}  // namespace

// page_ receives this object before any child widget exists. That works because its constructor
// only stores references; InitPage draws labels and must wait until this constructor is done.
RoutingPageWidget::RoutingPageWidget(PageContext& context, QWidget* parent)
    : QWidget(parent), page_(context, timers_, *this) {
    auto* grid = new QVBoxLayout;
    grid->setSpacing(2);
    // BuildRow fills buttons_ and labels_, which the focus grid below copies, so the rows must be
    // built first.
    for (int row = 1; row <= kAllOutputsRow; ++row) {
        grid->addWidget(BuildRow(row));
    }
    grid->addStretch();
    // The 72 buttons are one Tab stop; the arrow keys move inside the grid.
    // While a row waits, focus waits on its route label, which names the output and the route
    // chosen.
    std::vector<std::vector<QAbstractButton*>> cells;
    for (const auto& row : buttons_) {
        cells.emplace_back(row.begin(), row.end());
    }
    std::vector<QWidget*> holders(labels_.begin(), labels_.end());
    // The grid gets plain pointers to the buttons and labels, in row order; a row's index there is
    // its number minus one.
    gridFocus_ = new ButtonGridFocus(std::move(cells), std::move(holders), this);

    status_ = new QPushButton(QStringLiteral("Status"), this);
    status_->setObjectName(Id(kStatusButtonId));
    status_->setAccessibleName(QStringLiteral("Read routing from device"));
    connect(status_, &QPushButton::clicked, this, [this] { page_.RequestRouting(); });

    auto* clear = new QPushButton(QStringLiteral("Clear"), this);
    clear->setObjectName(Id(kClearButtonId));
    clear->setAccessibleName(QStringLiteral("Clear log"));
    connect(clear, &QPushButton::clicked, this, [this] { page_.ClearLog(); });

    log_ = new QPlainTextEdit(this);
    log_->setObjectName(Id(kRoutingLogId));
    log_->setAccessibleName(QStringLiteral("Routing log"));
    // Log lines are not the operator's edits: undo must not take them back, nor keep them twice.
    log_->setUndoRedoEnabled(false);
    log_->setMinimumWidth(200);
    SetUpLogBox(*log_);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(status_);
    buttons->addWidget(clear);
    buttons->addStretch();
    auto* side = new QVBoxLayout;
    side->addLayout(buttons);
    side->addWidget(log_, 1);

    auto* page = new QHBoxLayout(this);
    page->addLayout(grid);
    page->addLayout(side, 1);
}

QWidget* RoutingPageWidget::BuildRow(int row) {
    const RoutingRow& entry = RoutingRowOf(row);
    auto* box = new QGroupBox(QString::fromUtf8(entry.caption), this);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(8, 2, 8, 4);
    layout->setSpacing(9);
    for (int input = 1; input <= kInputCount; ++input) {
        auto* button = new QPushButton(QString::number(input), box);
        button->setObjectName(Id(entry.buttonIds[input - 1]));
        button->setAccessibleName(QStringLiteral("Input %1 to %2").arg(input).arg(RowName(row)));
        button->setFixedSize(34, 20);
        // Row and input are captured by value, since the loop variable is gone by the time of a
        // click. Row 9 names no output and therefore has its own call.
        connect(button, &QPushButton::clicked, this, [this, row, input] {
            if (row == kAllOutputsRow) {
                page_.PressAllButton(input);
            } else {
                page_.PressGridButton(row, input);
            }
        });
        layout->addWidget(button);
        buttons_[row - 1][input - 1] = button;
    }
    // InitPage sets the text of outputs 1-8 only, so on row 9 this "1" stays until the first
    // press; it matches the page's initial choice, input 0.
    auto* label = new QLabel(QStringLiteral("1"), box);
    label->setObjectName(Id(entry.labelId));
    label->setAlignment(Qt::AlignCenter);
    label->setFont(RouteLabelFont(label->font()));
    label->setFixedSize(36, 26);
    DescribeValueBox(*label, QString::fromUtf8(entry.caption) + QStringLiteral(" route"),
                     label->text());
    layout->addWidget(label);
    labels_[row - 1] = label;
    return box;
}

// An empty text is valid and means that the route is not known. The accessible name follows the
// text, because the label holds the focus while its row waits.
void RoutingPageWidget::SetRouteLabel(int row, const std::string& text) {
    QLabel* label = labels_[row - 1];
    label->setText(QString::fromStdString(text));
    ShowValueInName(*label, label->text());
}

void RoutingPageWidget::SetRouteConfirmed(int row, bool confirmed) {
    QLabel* label = labels_[row - 1];
    const QString what = QString::fromUtf8(RoutingRowOf(row).caption) + QStringLiteral(" route");
    if (confirmed) {
        // An empty palette drops the label's own colours, so it follows its parent and the desktop
        // theme again.
        label->setPalette(QPalette());
        label->setToolTip(QString());
        label->setAccessibleDescription(what);
        return;
    }
    // The disabled text colour is written to all colour groups, including the disabled one it came
    // from, so muting a label twice gives the same result.
    QPalette muted = label->palette();
    muted.setColor(QPalette::WindowText, muted.color(QPalette::Disabled, QPalette::WindowText));
    label->setPalette(muted);
    label->setToolTip(QStringLiteral("Not confirmed by the device"));
    label->setAccessibleDescription(what + QStringLiteral(", not confirmed by the device"));
}

// The order matters: once the focused button is disabled, Qt has already moved the focus
// elsewhere. Enabling may be called on rows that were never disabled, as the page releases all
// nine at once.
void RoutingPageWidget::SetRowEnabled(int row, bool enabled) {
    if (!enabled) {
        gridFocus_->BeforeRowDisabled(row - 1);
    }
    for (QPushButton* button : buttons_[row - 1]) {
        button->setEnabled(enabled);
    }
    if (enabled) {
        gridFocus_->AfterRowEnabled(row - 1);
    }
}

// While "Status" waits, focus waits on the page itself rather than passing on to "Clear".
void RoutingPageWidget::SetStatusEnabled(bool enabled) {
    if (!enabled) {
        statusFocus_.BeforeDisabled(*status_, *this);
    }
    // Sits between the two focus calls for the same reason as in a grid row.
    status_->setEnabled(enabled);
    if (enabled) {
        statusFocus_.AfterEnabled(*status_);
    }
}

void RoutingPageWidget::AppendLogLine(const std::string& text) {
    // A cursor of its own writes at the end, so the operator's cursor and typing stay untouched
    // and the cost is that of the new line only.
    QTextCursor end(log_->document());
    // The line break goes after the text, so the next line starts on its own. Text the operator
    // left at the end without a break gets the log line appended to it.
    end.movePosition(QTextCursor::End);
    end.insertText(QString::fromStdString(text) + QLatin1Char('\n'));
    QScrollBar* bar = log_->verticalScrollBar();
    // The maximum is read after the insertion, when it already counts the new line.
    bar->setValue(bar->maximum());
}

void RoutingPageWidget::ClearLog() {
    // Also removes what the operator typed into the box, and with undo switched off it cannot be
    // brought back.
    log_->clear();
}
