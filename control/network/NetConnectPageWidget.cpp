/*
 * Carries out the page logic's requests, which name controls by number, on Qt widgets, and hands
 * clicks and the choice of a device number back to that logic. The constructor sets up the logic
 * and the status line; the controls come from BuildControls, which may run later. It enters them
 * in controls_ by identifier and then attaches the widget to view_. The view methods look their
 * control up in that map or use the two members kept for the device list and the number box, so
 * they need the controls to be built.
 */
#include "control/network/NetConnectPageWidget.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>

#include "common/qt/AccessibleValue.h"
#include "common/qt/DelayedToolTip.h"
#include "common/qt/LinkStatusLine.h"
#include "common/qt/LogBox.h"
#include "common/qt/QtText.h"
#include "control/network/DesktopUrlOpener.h"
#include "control/network/IpAddressEdit.h"
#include "control/network/PosixLocalHost.h"

namespace {

// The list box shows lines; the page keeps them as the device's tools write them, "\r\n".
QString ToBox(const std::string& text) {
    QString box = Q(text);
    // "a\r\nb" becomes "a\nb" in the box, and FromBox makes it "a\r\nb" again.
    box.remove(QLatin1Char('\r'));
    return box;
}

std::string FromBox(QString box) {
    return box.replace(QLatin1Char('\n'), QStringLiteral("\r\n")).toStdString();
}

// Two buttons are captioned "Connect": what each connects goes into its accessible name.
QString AccessibleCaption(int id, const QString& caption) {
    // The button's current caption is kept in front, so "Disconnect" on the socket button reads as
    // "Disconnect socket".
    switch (id) {
        case netctl::kSocketButton:
            return caption + QStringLiteral(" socket");
        case netctl::kDeviceButton:
            return caption + QStringLiteral(" device");
        default:
            return caption;
    }
}

NetConnectSystem MachineSystem() {
    return {std::make_unique<PosixLocalHost>(), std::make_unique<DesktopUrlOpener>()};
}

}  // namespace

NetConnectPageWidget::NetConnectPageWidget(PageContext& context, INetworkTextSink& networkText,
                                           QWidget* parent, PageBuild build)
    : NetConnectPageWidget(context, networkText, MachineSystem(), parent, build) {}

// Members are made in the order the header declares them, not the order written here: system_,
// socket_, timers_, view_, then page_. The page holds on to the others, so it has to stay last; it
// is then also the first to be destroyed.
NetConnectPageWidget::NetConnectPageWidget(PageContext& context, INetworkTextSink& networkText,
                                           NetConnectSystem system, QWidget* parent,
                                           PageBuild build)
    : DeferredPage(parent),
      system_(std::move(system)),
      page_(context, timers_, view_, {socket_, networkText, *system_.localHost, *system_.browser}) {
    setObjectName(QStringLiteral("133"));
    // The window's own status line follows this one from the start.
    status_ = new LinkStatusLine(8000, QStringLiteral("No device connected"), this);
    // Comes before BuildNowIf, so the logic has its status line even when the controls are built
    // later.
    page_.ShowLinkStatusIn(status_->Status());
    BuildNowIf(build);
}

template <class Widget>
Widget* NetConnectPageWidget::Add(int id, Widget* widget) {
    // The object name is the identifier in decimal, "1083" for the PC port. Adding an identifier
    // twice would leave only the later widget reachable through Control().
    widget->setObjectName(QString::number(id));
    controls_[id] = widget;
    return widget;
}

void NetConnectPageWidget::BuildControls() {
    // The PC's side.
    auto* localGroup = new QGroupBox(QStringLiteral("Current PC Information"), this);
    // The labels on this side have no identifier in netctl, so they do not go through Add and the
    // page logic cannot reach them.
    auto* localAddressLabel = new QLabel(QStringLiteral("IP Address:"), localGroup);
    auto* localAddress =
        Add(netctl::kLocalAddress, new IpAddressEdit(QStringLiteral("PC IP address"), localGroup));
    auto* localPortLabel = new QLabel(QStringLiteral("Ports:"), localGroup);
    auto* localPort = Add(netctl::kLocalPort, new QLineEdit(localGroup));
    DescribeValueEdit(*localPort, QStringLiteral("PC port"));
    localPortLabel->setBuddy(localPort);
    localAddressLabel->setBuddy(localAddress);
    auto* socketButton =
        Add(netctl::kSocketButton, new QPushButton(QStringLiteral("Connect"), localGroup));
    // The same name AccessibleCaption gives for "Connect"; it holds until the first SetCaption.
    socketButton->setAccessibleName(QStringLiteral("Connect socket"));
    connect(socketButton, &QPushButton::clicked, this, [this] { page_.ToggleSocket(); });

    auto* localRow = new QHBoxLayout(localGroup);
    localRow->addWidget(localAddressLabel);
    localRow->addWidget(localAddress);
    localRow->addSpacing(12);
    localRow->addWidget(localPortLabel);
    localRow->addWidget(localPort);
    localRow->addStretch(1);
    localRow->addWidget(socketButton);

    // The device's side.
    auto* deviceGroup =
        Add(netctl::kDeviceGroup, new QGroupBox(QStringLiteral("Host Device Information"), this));
    auto* deviceAddressLabel =
        Add(netctl::kDeviceAddressLabel, new QLabel(QStringLiteral("IP Address:"), deviceGroup));
    auto* deviceAddress = Add(netctl::kDeviceAddress,
                              new IpAddressEdit(QStringLiteral("Device IP address"), deviceGroup));
    deviceAddressLabel->setBuddy(deviceAddress);
    // The port label and edit are made although they are never shown, because the logic may still
    // name them and Control() throws for an identifier that was not added.
    auto* devicePortLabel =
        Add(netctl::kDevicePortLabel, new QLabel(QStringLiteral("Ports:"), deviceGroup));
    auto* devicePort = Add(netctl::kDevicePort, new QLineEdit(deviceGroup));
    DescribeValueEdit(*devicePort, QStringLiteral("Device port"));
    auto* search =
        Add(netctl::kSearch, new QPushButton(QStringLiteral("Search Device"), deviceGroup));
    connect(search, &QPushButton::clicked, this, [this] { page_.SearchDevice(); });

    deviceList_ = Add(netctl::kDeviceList, new QPlainTextEdit(deviceGroup));
    deviceList_->setAccessibleName(QStringLiteral("Device list"));
    // A long line scrolls sideways instead of breaking, so one line of text stays one line in the
    // box.
    deviceList_->setLineWrapMode(QPlainTextEdit::NoWrap);
    SetUpLogBox(*deviceList_);

    auto* numberLabel = Add(netctl::kDeviceNumberLabel,
                            new QLabel(QStringLiteral("Sel Device Number:"), deviceGroup));
    deviceNumbers_ = Add(netctl::kDeviceNumber, new QComboBox(deviceGroup));
    deviceNumbers_->setEditable(true);  // a drop-down combo: the operator may also type
    // Without this, Enter would add the typed text as a new entry, and the box would hold entries
    // the page logic did not put there.
    deviceNumbers_->setInsertPolicy(QComboBox::NoInsert);
    DescribeValueBox(*deviceNumbers_, QStringLiteral("Device number"));
    deviceNumbers_->setMinimumContentsLength(4);
    numberLabel->setBuddy(deviceNumbers_);
    // activated comes from the operator's choice only, not from setCurrentIndex, so a selection
    // made by the page logic through the view does not come back to it as a choice.
    connect(deviceNumbers_, &QComboBox::activated, this,
            [this](int entry) { page_.SelectDeviceNumber(entry); });

    auto* deviceButton =
        Add(netctl::kDeviceButton, new QPushButton(QStringLiteral("Connect"), deviceGroup));
    deviceButton->setAccessibleName(QStringLiteral("Connect device"));
    connect(deviceButton, &QPushButton::clicked, this, [this] { page_.ToggleDevice(); });
    auto* clear = Add(netctl::kClear, new QPushButton(QStringLiteral("Clear"), deviceGroup));
    clear->setAccessibleName(QStringLiteral("Clear device list"));
    connect(clear, &QPushButton::clicked, this, [this] { page_.ClearDeviceList(); });
    auto* browser = Add(netctl::kBrowser, new QPushButton(QStringLiteral("IE"), deviceGroup));
    browser->setAccessibleName(QStringLiteral("Open the device's web page"));
    new DelayedToolTip(*browser, QStringLiteral("Go to Internet Explorer"), 200);
    connect(browser, &QPushButton::clicked, this, [this] { page_.OpenDevicePage(); });

    auto* addressRow = new QHBoxLayout;
    addressRow->addWidget(deviceAddressLabel);
    addressRow->addWidget(deviceAddress);
    addressRow->addWidget(devicePortLabel);
    addressRow->addWidget(devicePort);
    addressRow->addStretch(1);
    addressRow->addWidget(search);

    auto* choiceRow = new QHBoxLayout;
    choiceRow->addWidget(numberLabel);
    choiceRow->addWidget(deviceNumbers_);
    choiceRow->addWidget(deviceButton);
    choiceRow->addStretch(1);
    choiceRow->addWidget(clear);
    choiceRow->addWidget(browser);

    auto* deviceColumn = new QVBoxLayout(deviceGroup);
    deviceColumn->addLayout(addressRow);
    // The list has the only stretch in this column and so takes the spare height.
    deviceColumn->addWidget(deviceList_, 1);
    deviceColumn->addLayout(choiceRow);

    status_->raise();  // after the groups among the page's children, as a screen reader reads

    auto* page = new QVBoxLayout(this);
    page->addWidget(localGroup);
    page->addWidget(deviceGroup, 1);
    page->addWidget(status_);
    page->addStretch(0);
    // Last, when each control is in controls_: from here on the page logic's requests can reach
    // the widgets.
    view_.Attach(*this);
}

CLinkStatus& NetConnectPageWidget::LinkStatus() {
    return status_->Status();
}

QWidget* NetConnectPageWidget::Control(int id) const {
    // Throws std::out_of_range for an identifier that was not added, which includes every
    // identifier before BuildControls has run.
    return controls_.at(id);
}

void NetConnectPageWidget::SetEnabled(int id, bool enabled) {
    Control(id)->setEnabled(enabled);
}

void NetConnectPageWidget::SetVisible(int id, bool visible) {
    // Explicitly hidden or not: a page that is not on screen yet keeps the state for later.
    Control(id)->setHidden(!visible);
}

void NetConnectPageWidget::SetCaption(int id, const std::string& caption) {
    // The identifier must be that of a push button, as the cast gives null for other widgets. Text
    // and accessible name change together, so a screen reader follows the switch between "Connect"
    // and "Disconnect".
    auto* button = qobject_cast<QPushButton*>(Control(id));
    button->setText(Q(caption));
    button->setAccessibleName(AccessibleCaption(id, Q(caption)));
}

std::uint32_t NetConnectPageWidget::Address(int id) const {
    // Only the two address controls, 1082 and 1084, may be asked for here and in SetAddress.
    return qobject_cast<IpAddressEdit*>(Control(id))->Address();
}

void NetConnectPageWidget::SetAddress(int id, std::uint32_t address) {
    qobject_cast<IpAddressEdit*>(Control(id))->SetAddress(address);
}

std::string NetConnectPageWidget::Text(int id) const {
    // The list is a QPlainTextEdit, which the cast to QLineEdit below would turn into null, and
    // its line ends need converting.
    if (id == netctl::kDeviceList) {
        return FromBox(deviceList_->toPlainText());
    }
    return qobject_cast<QLineEdit*>(Control(id))->text().toStdString();
}

void NetConnectPageWidget::SetText(int id, const std::string& text) {
    if (id == netctl::kDeviceList) {
        deviceList_->setPlainText(ToBox(text));
        // setPlainText leaves the cursor at the start; moving it to the end brings the last lines
        // into view.
        deviceList_->moveCursor(QTextCursor::End);
        return;
    }
    qobject_cast<QLineEdit*>(Control(id))->setText(Q(text));
}

void NetConnectPageWidget::AppendDeviceList(const std::string& text) {
    // A separate cursor leaves a selection the operator has made in the list alone. insertText
    // adds no line break of its own, so the text has to bring its line ends with it.
    QTextCursor end(deviceList_->document());
    end.movePosition(QTextCursor::End);
    end.insertText(ToBox(text));
    // Inserting through a separate cursor does not scroll the box, so the newest line is brought
    // into view here.
    deviceList_->verticalScrollBar()->setValue(deviceList_->verticalScrollBar()->maximum());
}

void NetConnectPageWidget::ClearDeviceNumbers() {
    deviceNumbers_->clear();
}

void NetConnectPageWidget::AddDeviceNumber(const std::string& number) {
    deviceNumbers_->addItem(Q(number));
}

void NetConnectPageWidget::SelectDeviceNumber(int entry) {
    // Entries count from 0 in the order AddDeviceNumber added them; -1 leaves none selected.
    deviceNumbers_->setCurrentIndex(entry);
}
