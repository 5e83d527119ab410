/*
 * Builds the Qt controls of the system page and joins them to its logic. Clicks and timer ticks go
 * to page_, which answers through view_ and not through the controls directly. BuildControls
 * creates the controls and at its end attaches this widget to view_, after which the setters and
 * getters below are reached. They use the control pointers without a null check, so they must not
 * be called before BuildControls has run.
 */
#include "control/system/SystemPageWidget.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

#include "common/qt/AccessibleValue.h"
#include "common/qt/LogBox.h"
#include "common/qt/QtText.h"

namespace {

// A button with its control identifier; `accessibleName` where the caption alone does not say
// what it does.
QPushButton* MakeButton(QWidget* parent, const char* id, const char* caption,
                        const char* accessibleName = nullptr) {
    // With a parent given, Qt's object tree deletes the button; the caller keeps a plain pointer
    // for wiring and layout.
    auto* button = new QPushButton(QString::fromUtf8(caption), parent);
    button->setObjectName(QString::fromUtf8(id));
    if (accessibleName != nullptr) {
        button->setAccessibleName(QString::fromUtf8(accessibleName));
    }
    return button;
}

}  // namespace

// page_ is given timers_ and view_ at construction. The class declares both before page_, so they
// are built earlier and destroyed later; keep that order. BuildNowIf comes last in the body
// because building connects clicks to page_ and attaches to view_.
SystemPageWidget::SystemPageWidget(PageContext& context, QWidget* parent, PageBuild build)
    : DeferredPage(parent), timers_(*this), page_(context, timers_, view_) {
    setObjectName(QStringLiteral("135"));
    BuildNowIf(build);
}

// Makes the controls first, then the clicks, the layouts, the hidden upload part and the tab
// order. The attach at the end depends on all of it.
void SystemPageWidget::BuildControls() {
    command_ = new QLineEdit(this);
    debugGroup_ = new QGroupBox(QStringLiteral("Debug Mode"), this);
    debugRadios_ = new QButtonGroup(this);
    path_ = new QLineEdit(this);
    uploadLog_ = new QPlainTextEdit(this);
    progress_ = new QProgressBar(this);
    percent_ = new QLineEdit(this);
    figures_ = new QLabel(this);
    auto* reset = MakeButton(this, "1001", "Reset", "Restart device");
    auto* defaults = MakeButton(this, "1039", "Default", "Restore default settings");
    auto* apply = MakeButton(this, "1114", "Apply", "Apply command");
    auto* powerOn = MakeButton(this, "1096", "On", "Power on");
    auto* powerOff = MakeButton(this, "1097", "Off", "Power off");
    auto* debugGet = MakeButton(debugGroup_, "1103", "Get", "Get debug mode");
    auto* debugApply = MakeButton(debugGroup_, "1104", "Apply", "Apply debug mode");
    auto* loadFile = MakeButton(this, "1116", "Load File", "Load firmware file");
    auto* updataFw = MakeButton(this, "1119", "Updata FW", "Update firmware");
    // One table pairs a button with its page handler, so a new button needs one more entry and no
    // connect of its own. The handlers must take no arguments and return nothing to fit the
    // pointer type.
    const std::pair<QPushButton*, void (CSystemPage::*)()> clicks[] = {
        {reset, &CSystemPage::OnReset},           {defaults, &CSystemPage::OnDefault},
        {apply, &CSystemPage::OnCommandApply},    {powerOn, &CSystemPage::OnPowerOn},
        {powerOff, &CSystemPage::OnPowerOff},     {debugGet, &CSystemPage::OnDebugGet},
        {debugApply, &CSystemPage::OnDebugApply}, {loadFile, &CSystemPage::OnLoadFile},
        {updataFw, &CSystemPage::OnUpdataFw},
    };
    for (const auto& [button, handler] : clicks) {
        // The handler pointer is copied into the lambda, since the table is a local that is gone
        // by the time of a click. Naming this widget as the context ends the connection when the
        // widget is destroyed.
        connect(button, &QPushButton::clicked, this, [this, h = handler] { (page_.*h)(); });
    }

    auto* commandLabel = new QLabel(QStringLiteral("Command:"), this);
    commandLabel->setBuddy(command_);
    command_->setObjectName(QStringLiteral("1113"));
    DescribeValueEdit(*command_, QStringLiteral("Command"));
    command_->setMinimumWidth(200);
    // Enter in the box does the same as the Apply button beside it.
    connect(command_, &QLineEdit::returnPressed, this, [this] { page_.OnCommandApply(); });
    auto* commandRow = new QHBoxLayout;
    commandRow->addWidget(commandLabel);
    commandRow->addWidget(command_);
    commandRow->addWidget(apply);
    commandRow->addStretch();

    auto* restartColumn = new QVBoxLayout;
    restartColumn->addWidget(reset);
    restartColumn->addWidget(defaults);
    restartColumn->addStretch();

    auto* powerGroup = new QGroupBox(QStringLiteral("Power Ctrl"), this);
    auto* powerLayout = new QVBoxLayout(powerGroup);
    powerLayout->addWidget(powerOn);
    powerLayout->addWidget(powerOff);

    debugGroup_->setObjectName(QStringLiteral("1100"));
    auto* debugOn = new QRadioButton(QStringLiteral("Debug On"), debugGroup_);
    auto* debugOff = new QRadioButton(QStringLiteral("Debug Off"), debugGroup_);
    debugOn->setObjectName(QStringLiteral("1105"));
    debugOff->setObjectName(QStringLiteral("1106"));
    // checkedId() returns these ids, so they must stay the values DebugSelection reports: 0 for on
    // and 1 for off. Swapping them would turn the operator's choice round.
    debugRadios_->addButton(debugOn, 0);
    debugRadios_->addButton(debugOff, 1);
    auto* radios = new QVBoxLayout;
    radios->addWidget(debugOn);
    radios->addWidget(debugOff);
    auto* debugButtons = new QVBoxLayout;
    debugButtons->addWidget(debugGet);
    debugButtons->addWidget(debugApply);
    auto* debugLayout = new QHBoxLayout(debugGroup_);
    debugLayout->addLayout(radios);
    debugLayout->addLayout(debugButtons);
    // Hidden until the page calls ShowDebugGroup(true); a request kept from before the build takes
    // effect at the attach below.
    debugGroup_->hide();

    auto* commandsRow = new QHBoxLayout;
    commandsRow->setAlignment(Qt::AlignTop);
    commandsRow->addLayout(restartColumn);
    commandsRow->addWidget(powerGroup);
    commandsRow->addWidget(debugGroup_);
    commandsRow->addStretch();

    // Boxes that show a value are named by it; their descriptions say what the value is.
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("1115"));
    path_->setObjectName(QStringLiteral("1117"));
    DescribeValueEdit(*path_, QStringLiteral("Firmware file path"));
    uploadLog_->setObjectName(QStringLiteral("1118"));
    uploadLog_->setAccessibleName(QStringLiteral("Upload log"));
    SetUpLogBox(*uploadLog_);
    progress_->setObjectName(QStringLiteral("1120"));
    progress_->setAccessibleName(QStringLiteral("Upload progress"));
    // The text stands in percent_ beside the bar, so the bar's own percentage is turned off.
    progress_->setTextVisible(false);
    percent_->setObjectName(QStringLiteral("1121"));
    DescribeValueEdit(*percent_, QStringLiteral("Upload percentage and line"));
    // Disabled because it only shows text. Qt's Tab key passes over a disabled box, although it
    // has a place in the reading order below.
    percent_->setEnabled(false);
    auto* upload = new QGridLayout;
    upload->addWidget(path_, 0, 1);
    upload->addWidget(loadFile, 0, 2);
    upload->addWidget(icon, 1, 0, Qt::AlignTop);
    upload->addWidget(uploadLog_, 1, 1);
    upload->addWidget(updataFw, 1, 2, Qt::AlignTop);
    upload->addWidget(progress_, 2, 1);
    upload->addWidget(percent_, 2, 2);
    figures_->setObjectName(QStringLiteral("transferFigures"));
    figures_->setAccessibleDescription(QStringLiteral("Upload rate and time left"));
    upload->addWidget(figures_, 3, 1);
    upload->setColumnStretch(1, 1);
    // A layout has no hide of its own, so the controls in the grid are hidden one by one. One
    // added to the grid but not to this list would stand alone on the page.
    for (QWidget* control : std::initializer_list<QWidget*>{
             icon, loadFile, path_, uploadLog_, updataFw, progress_, percent_, figures_}) {
        control->hide();
    }

    // Installed on the widget itself; the rows made without a parent pass to this layout as they
    // are added.
    auto* page = new QVBoxLayout(this);
    page->addLayout(commandRow);
    page->addLayout(commandsRow);
    page->addLayout(upload);
    page->addStretch(1);

    // Tab follows the page's reading order, not the order in which the controls were made.
    QWidget* const readingOrder[] = {command_, apply,    reset,      defaults, powerOn,
                                     powerOff, debugOn,  debugOff,   debugGet, debugApply,
                                     path_,    loadFile, uploadLog_, updataFw, percent_};
    // Links neighbours pair by pair, starting at 1 so that i - 1 exists: command to apply, then
    // apply to reset, and so on. The pairs must run in chain order, as setTabOrder moves its
    // second widget to just after the first.
    for (std::size_t i = 1; i < std::size(readingOrder); ++i) {
        setTabOrder(readingOrder[i - 1], readingOrder[i]);
    }
    // From here on view_ may call the setters below, and values kept before the build have to land
    // in them. Attaching any earlier could reach a control pointer that is still null.
    view_.Attach(*this);
}

std::string SystemPageWidget::CommandText() const {
    return command_->text().toStdString();
}

void SystemPageWidget::SetCommandText(const std::string& text) {
    // Setting the text from code does not emit returnPressed, so a redraw cannot set off a
    // command.
    command_->setText(Q(text));
}

int SystemPageWidget::DebugSelection() const {
    // Qt gives -1 when no button is checked, which is the view's own value for neither.
    return debugRadios_->checkedId();
}

// An exclusive group cannot be emptied by unchecking its button; lifting exclusivity for the
// moment can.
void SystemPageWidget::SetDebugSelection(int selection) {
    debugRadios_->setExclusive(false);
    // With 1, "Debug Off" is checked and "Debug On" cleared. With -1, or any value that is not an
    // id here, both end up cleared.
    for (QAbstractButton* radio : debugRadios_->buttons()) {
        radio->setChecked(debugRadios_->id(radio) == selection);
    }
    debugRadios_->setExclusive(true);
}

void SystemPageWidget::ShowDebugGroup(bool show) {
    // The radios and the Get and Apply buttons are children of the box, so they appear and vanish
    // with it.
    debugGroup_->setVisible(show);
}

std::string SystemPageWidget::UploadPath() const {
    return path_->text().toStdString();
}

void SystemPageWidget::SetUploadPath(const std::string& path) {
    path_->setText(Q(path));
}

void SystemPageWidget::AppendUploadLog(const std::string& line) {
    // appendPlainText starts a new paragraph itself, so the line should come without a line feed.
    // Moving the scroll bar afterwards shows the new line even if the operator had scrolled up.
    uploadLog_->appendPlainText(Q(line));
    uploadLog_->verticalScrollBar()->setValue(uploadLog_->verticalScrollBar()->maximum());
}

void SystemPageWidget::ClearUploadLog() {
    uploadLog_->clear();
}

void SystemPageWidget::SetProgressRange(int maximum) {
    // The maximum must be at least 1: Qt draws a bar whose range is 0 to 0 as a busy indicator.
    progress_->setRange(0, maximum);
}

void SystemPageWidget::ShowProgress(const std::string& text, int position) {
    percent_->setText(Q(text));
    // QProgressBar ignores a value outside its range and would keep the old position. Clamped, 401
    // on a bar that ends at 400 shows as full.
    progress_->setValue(std::clamp(position, progress_->minimum(), progress_->maximum()));
}

void SystemPageWidget::ShowTransferFigures(const std::string& text) {
    figures_->setText(Q(text));
    // The accessible name follows the text, so a screen reader hears the current figures; the
    // description set at build time says what they are.
    figures_->setAccessibleName(figures_->text());
}

void SystemPageWidget::OnTimer(int id) {
    // The timer host knows this widget as its client; the id passes on unchanged for the page to
    // sort out.
    page_.OnTimer(id);
}
