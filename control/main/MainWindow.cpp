#include "control/main/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "common/qt/AccessibleValue.h"
#include "common/qt/ApplicationIcon.h"
#include "common/qt/ComAssignDialog.h"
#include "common/qt/DelayedToolTip.h"
#include "common/qt/LinkStatusLine.h"
#include "common/qt/QtText.h"
#include "control/edid/EdidPageWidget.h"
#include "control/ipconfig/IpConfigPageWidget.h"
#include "control/main/AboutDialog.h"
#include "control/main/PresetActions.h"
#include "control/network/NetConnectPageWidget.h"
#include "control/routing/RoutingPageWidget.h"
#include "control/system/SystemPageWidget.h"

namespace {

// Dialog units of the window's layout at its font, in pixels.
constexpr int DuX(int units) {
    return units * 3 / 2;
}
constexpr int DuY(int units) {
    return units * 8 / 5;
}

// A little wider than the 75 units of the original, so that "COM30" and its arrow fit beside
// "Port:" at the desktop's font.
constexpr int kGroupWidth = DuX(90);

// `accessibleName` only where the caption alone does not say what the button does.
QPushButton* Button(const char* id, const char* text, QWidget* parent,
                    const char* accessibleName = nullptr) {
    auto* button = new QPushButton(QString::fromUtf8(text), parent);
    button->setObjectName(QString::fromUtf8(id));
    if (accessibleName != nullptr) {
        button->setAccessibleName(QString::fromUtf8(accessibleName));
    }
    button->setFixedSize(DuX(60), DuY(16));
    return button;
}

}  // namespace

QIcon MainWindow::AppIcon() {
    return ApplicationIcon(kDesktopId);
}

MainWindow::MainWindow(QWidget* parent)
    : QWidget(parent),
      ports_(new QComboBox(this)),
      search_(Button("1106", "Search", this, "Search serial ports")),
      connect_(Button("1001", "Connect", this, "Connect serial port")) {
    setObjectName(QStringLiteral("102"));
    setWindowTitle(QStringLiteral("HDMI 2.0 8*8 Matrix"));
    setWindowIcon(AppIcon());

    // The About item: on Windows in the system menu, here where Linux users look for it.
    auto* menuBar = new QMenuBar(this);
    auto* portMenu = menuBar->addMenu(QStringLiteral("&Port"));
    connect(portMenu->addAction(ComAssignDialog::MenuText()), &QAction::triggered, this,
            &MainWindow::ShowComAssignment);
    auto* device = menuBar->addMenu(QStringLiteral("&Device"));
    auto* savePreset = device->addAction(QStringLiteral("&Save preset…"));
    savePreset->setObjectName(QStringLiteral("savePreset"));
    connect(savePreset, &QAction::triggered, this, [this] { presets_->Commands().SavePreset(); });
    auto* loadPreset = device->addAction(QStringLiteral("&Load preset…"));
    loadPreset->setObjectName(QStringLiteral("loadPreset"));
    connect(loadPreset, &QAction::triggered, this, [this] { presets_->Commands().LoadPreset(); });
    device->addSeparator();
    trafficAction_ = device->addAction(QStringLiteral("&Traffic Log…"));
    trafficAction_->setObjectName(QStringLiteral("trafficLog"));
    trafficAction_->setCheckable(true);
    connect(trafficAction_, &QAction::triggered, this,
            [this] { trafficAction_->setChecked(ToggleTrafficLog(traffic_, boxes_)); });
    dlg_.LogTrafficIn(traffic_);
    auto* help = menuBar->addMenu(QStringLiteral("&Help"));
    auto* about = help->addAction(QStringLiteral("关于 Lumarix(&A)..."));
    about->setShortcut(QKeySequence::HelpContents);
    about->setShortcutContext(Qt::ApplicationShortcut);
    connect(about, &QAction::triggered, this, &MainWindow::ShowAbout);

    auto* left = new QVBoxLayout;
    left->setContentsMargins(0, DuY(10), 0, 0);
    left->setSpacing(DuY(20));
    left->addWidget(BuildPortGroup());
    left->addWidget(BuildNameGroup());
    left->addStretch();

    BuildTabs();
    presets_ = std::make_unique<PresetActions>(dlg_, boxes_, ui_, routing_->Page(), edid_->Page());

    auto* columns = new QHBoxLayout;
    columns->setSpacing(DuX(7));
    columns->addLayout(left);
    columns->addWidget(tabs_);
    // The state of the link in use, below everything the dialog template has: the serial
    // link's own line, or Net Config's while frames go by UDP.
    const QString idle = QStringLiteral("Serial port not connected");
    linkStatus_ = new LinkStatusLine(8000, idle, this);
    linkInUse_ = std::make_unique<CLinkInUseStatus>(dlg_.Links(), *linkStatus_, idle.toStdString());
    linkStatus_->Status().ShowIn(linkInUse_->SerialLine());
    netConnect_->LinkStatus().AlsoShowIn(linkInUse_->NetworkLine());
    dlg_.ShowSerialStatusIn(linkStatus_->Status());
    netConnect_->Page().LogTrafficIn(traffic_);

    auto* layout = new QVBoxLayout(this);
    layout->setMenuBar(menuBar);
    layout->setContentsMargins(DuX(11), DuY(4), DuX(11), DuY(4));
    layout->setSpacing(DuY(4));
    layout->addLayout(columns);
    layout->addWidget(linkStatus_);
    layout->setSizeConstraint(QLayout::SetFixedSize);  // a fixed frame sized to its pages

    dlg_.AttachPages(
        {routing_->Page(), edid_->Page(), ipConfig_->Page(), netConnect_->Page(), system_->Page()});
    dlg_.RememberPortIn(settings_);
    netConnect_->Page().RememberIn(settings_);
    dlg_.InitDialog();
    new DelayedToolTip(*name_, QStringLiteral("Input Max Size:16"), 300);  // the box owns it
    routing_->Page().InitPage();
    edid_->Page().InitPage();
    ipConfig_->Page().InitPage();
    netConnect_->Page().InitPage();
    settings_.RememberGeometry(*this);
}

MainWindow::~MainWindow() {
    // No byte may reach the receive path while the window comes apart.
    serial_.Close();
}

QWidget* MainWindow::BuildPortGroup() {
    auto* group = new QGroupBox(QStringLiteral("COM Setting"), this);
    group->setFixedWidth(kGroupWidth);
    auto* label = new QLabel(QStringLiteral("Port:"), group);
    ports_->setParent(group);
    ports_->setObjectName(QStringLiteral("1000"));
    ports_->setMaxVisibleItems(10);
    ports_->setMinimumContentsLength(5);  // "COM30"
    ports_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    DescribeValueBox(*ports_, QStringLiteral("Serial port"));
    label->setBuddy(ports_);
    search_->setParent(group);
    connect_->setParent(group);

    auto* portRow = new QHBoxLayout;
    portRow->addWidget(label);
    portRow->addWidget(ports_, 1);
    auto* layout = new QVBoxLayout(group);
    layout->setSpacing(DuY(8));
    layout->addLayout(portRow);
    layout->addWidget(search_, 0, Qt::AlignHCenter);
    layout->addWidget(connect_, 0, Qt::AlignHCenter);

    connect(search_, &QPushButton::clicked, this, [this] { dlg_.ScanPorts(); });
    connect(connect_, &QPushButton::clicked, this, [this] { dlg_.OnConnectClicked(); });
    return group;
}

QWidget* MainWindow::BuildNameGroup() {
    auto* group = new QGroupBox(QStringLiteral("Device Name"), this);
    group->setFixedWidth(kGroupWidth);
    name_ = new QLineEdit(group);
    name_->setObjectName(QStringLiteral("1081"));
    DescribeValueEdit(*name_, QStringLiteral("Device name"));
    name_->setMaxLength(16);  // what the device stores; the hint says so too
    name_->setEnabled(false);
    get_ = Button("1040", "Get", group, "Get device name");
    edit_ = Button("1039", "Edit", group, "Edit device name");

    auto* layout = new QVBoxLayout(group);
    layout->setSpacing(DuY(8));
    layout->addWidget(name_);
    layout->addWidget(get_, 0, Qt::AlignHCenter);
    layout->addWidget(edit_, 0, Qt::AlignHCenter);

    connect(get_, &QPushButton::clicked, this, [this] { dlg_.ReadDeviceName(); });
    connect(edit_, &QPushButton::clicked, this, [this] { dlg_.OnEditName(); });
    return group;
}

void MainWindow::BuildTabs() {
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("1002"));
    tabs_->setAccessibleName(QStringLiteral("Pages"));
    tabs_->setMinimumSize(DuX(474), DuY(404));

    // Only the first page is built before the window shows; the others keep what the device
    // reports until they are (DeferredPage). Pages not built have no size hint, so the tab
    // widget's first layout pass lays out the first page only; the others fit the same frame
    // once built (the window test checks that its size stays).
    routing_ = std::make_unique<RoutingPageWidget>(context_);
    edid_ = std::make_unique<EdidPageWidget>(context_, nullptr, PageBuild::WhenNeeded);
    ipConfig_ = std::make_unique<IpConfigPageWidget>(context_, nullptr, PageBuild::WhenNeeded);
    netConnect_ =
        std::make_unique<NetConnectPageWidget>(context_, dlg_, nullptr, PageBuild::WhenNeeded);
    system_ = std::make_unique<SystemPageWidget>(context_, nullptr, PageBuild::WhenNeeded);

    tabs_->addTab(routing_.get(), QStringLiteral("Port Set"));
    tabs_->addTab(edid_.get(), QStringLiteral("EDID Config"));
    tabs_->addTab(ipConfig_.get(), QStringLiteral("IP Config"));
    tabs_->addTab(netConnect_.get(), QStringLiteral("Net Config"));
    tabs_->addTab(system_.get(), QStringLiteral("System Config"));
    tabs_->setCurrentIndex(0);
    connect(tabs_, &QTabWidget::currentChanged, this,
            [this](int index) { dlg_.OnTabChanged(index); });
}

// Right after the first paint, the pages not shown yet are built, so that assistive
// technology finds every control of every page, as in a window built whole, a moment after the
// window appears.
bool MainWindow::event(QEvent* event) {
    if (event->type() == QEvent::Paint && !hiddenPagesQueued_) {
        hiddenPagesQueued_ = true;
        QMetaObject::invokeMethod(this, &MainWindow::BuildHiddenPages, Qt::QueuedConnection);
    }
    return QWidget::event(event);
}

std::array<DeferredPage*, 4> MainWindow::LaterPages() const {
    return {edid_.get(), ipConfig_.get(), netConnect_.get(), system_.get()};
}

void MainWindow::BuildHiddenPages() {
    for (DeferredPage* page : LaterPages()) {
        page->EnsureBuilt();
    }
}

bool MainWindow::PagesBuilt() const {
    const auto pages = LaterPages();
    return std::all_of(pages.begin(), pages.end(),
                       [](DeferredPage* page) { return page->IsBuilt(); });
}

void MainWindow::ShowComAssignment() {
    ComAssignDialog dialog(this, [this] { dlg_.ScanPorts(); });
    dialog.exec();
}

void MainWindow::StartTrafficLog(const std::string& path) {
    std::string error;
    if (!traffic_.Open(path, error)) {
        boxes_.ShowMessage("The traffic log could not be opened.", error);
    }
    trafficAction_->setChecked(traffic_.IsOpen());
}

void MainWindow::ShowAbout() {
    AboutDialog about(this);
    about.exec();
}

void MainWindow::SetNameText(const std::string& text) {
    name_->setText(Q(text));
}

std::string MainWindow::NameText() const {
    return name_->text().toStdString();
}

void MainWindow::SetNameEditable(bool editable) {
    name_->setEnabled(editable);
}

void MainWindow::SetEditCaption(const std::string& caption) {
    edit_->setText(Q(caption));
    edit_->setAccessibleName(caption == "Edit" ? QStringLiteral("Edit device name")
                                               : QStringLiteral("Save and lock device name"));
}

void MainWindow::ShowPage(int index) {
    tabs_->setCurrentIndex(index);
}
