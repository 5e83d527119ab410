#include "loader/main/LoaderWindow.h"

#include <QAction>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>
#include <algorithm>

#include "common/qt/AccessibleValue.h"
#include "common/qt/ApplicationIcon.h"
#include "common/qt/ComAssignDialog.h"
#include "common/qt/FirmwareSignatureSetting.h"
#include "common/qt/LinkStatusLine.h"
#include "common/qt/LogBox.h"
#include "common/qt/QtText.h"

namespace {

// Dialog units of the window's layout at its font, in pixels.
constexpr int DuX(int units) {
    return units * 3 / 2;
}
constexpr int DuY(int units) {
    return units * 8 / 5;
}

// The box shows lines; the dialog's text ends them with carriage return and line feed.
QString ForDisplay(const std::string& text) {
    QString shown = Q(text);
    shown.remove(QLatin1Char('\r'));
    return shown;
}

QPushButton* Button(const char* id, const char* text, const char* accessibleName, QWidget* parent) {
    auto* button = new QPushButton(QString::fromUtf8(text), parent);
    button->setObjectName(QString::fromUtf8(id));
    button->setAccessibleName(QString::fromUtf8(accessibleName));
    // Enter in the path edit must not start an update.
    button->setAutoDefault(false);
    button->setMinimumWidth(DuX(56));
    return button;
}

}  // namespace

QIcon LoaderWindow::AppIcon() {
    return ApplicationIcon(kDesktopId);
}

LoaderWindow::LoaderWindow(QWidget* parent)
    : QDialog(parent),
      ports_(new QComboBox(this)),
      search_(Button("1007", "Search", "Search serial ports", this)),
      connect_(Button("1008", "Connect", "Connect serial port", this)) {
    setObjectName(QStringLiteral("102"));
    setWindowTitle(QStringLiteral("Bootfeed"));
    setWindowIcon(AppIcon());

    path_ = new QLineEdit(this);
    path_->setObjectName(QStringLiteral("1001"));
    path_->setAccessibleName(QStringLiteral("Firmware file"));
    auto* load = Button("1000", "Load FW File", "Load FW File", this);
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(path_, 1);
    fileRow->addWidget(load);

    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("1002"));
    progress_->setAccessibleName(QStringLiteral("Transfer progress"));
    progress_->setTextVisible(false);
    progress_->setRange(0, 100);
    progress_->setValue(0);
    auto* percent = ValueEdit(kPercentEdit, "Progress");
    percent->setEnabled(true);
    percent->setFixedWidth(DuX(90));
    auto* update = Button("1003", "Update", "Update firmware", this);
    auto* changeAndSave = Button("1013", "Change And Save\nFile", "Change And Save File", this);
    changeAndSave->hide();
    // Rate and time left beside the percentage, during a transfer only.
    figures_ = new QLabel(this);
    figures_->setObjectName(QStringLiteral("transferFigures"));
    figures_->setAccessibleDescription(QStringLiteral("Transfer rate and time left"));
    figures_->setMinimumWidth(DuX(110));
    auto* progressRow = new QHBoxLayout;
    progressRow->addWidget(progress_, 1);
    progressRow->addWidget(percent);
    progressRow->addWidget(figures_);
    progressRow->addWidget(update);

    log_ = new QPlainTextEdit(this);
    log_->setObjectName(QStringLiteral("1004"));
    log_->setAccessibleName(QStringLiteral("Log"));
    log_->setLineWrapMode(QPlainTextEdit::NoWrap);
    log_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    log_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    log_->setMinimumSize(DuX(540), DuY(170));
    SetUpLogBox(*log_);
    // The window has no menu: the traffic log is switched in the log's own context menu.
    trafficAction_ = new QAction(QStringLiteral("Traffic Log…"), log_);
    trafficAction_->setObjectName(QStringLiteral("trafficLog"));
    trafficAction_->setCheckable(true);
    log_->addAction(trafficAction_);
    connect(trafficAction_, &QAction::triggered, this,
            [this] { trafficAction_->setChecked(ToggleTrafficLog(traffic_, boxes_)); });
    dlg_.LogTrafficIn(traffic_);
    connect(log_, &QPlainTextEdit::textChanged, this, [this] {
        if (!writingLog_) {
            logEdited_ = true;
        }
    });

    auto* version = ValueEdit(kVersionEdit, "Version");
    version->setFrame(false);
    auto* clear = Button("1009", "Clear", "Clear log", this);
    // The state of the serial link: the model query answers within a second, the model is
    // dropped on the third silent tick.
    auto* status = new LinkStatusLine(3000, QStringLiteral("Serial port not connected"), this);
    dlg_.ShowLinkStatusIn(status->Status());
    auto* bottomRow = new QHBoxLayout;
    bottomRow->addWidget(version);
    bottomRow->addWidget(status, 1);
    bottomRow->addWidget(clear);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(DuX(7), DuY(7), DuX(7), DuY(7));
    layout->setSpacing(DuY(5));
    layout->addWidget(BuildPortGroup(), 0, Qt::AlignLeft);
    layout->addLayout(fileRow);
    layout->addLayout(progressRow);
    layout->addWidget(changeAndSave, 0, Qt::AlignRight);
    layout->addWidget(log_, 1);
    layout->addLayout(bottomRow);
    layout->setSizeConstraint(QLayout::SetFixedSize);  // a fixed frame

    connect(load, &QPushButton::clicked, this, [this] { dlg_.OnLoadFile(); });
    connect(update, &QPushButton::clicked, this, [this] { dlg_.OnUpdate(); });
    connect(clear, &QPushButton::clicked, this, [this] { dlg_.OnClear(); });

    dlg_.RememberIn(settings_);
    dlg_.InitDialog();
    settings_.RememberGeometry(*this);

    // A firmware build with signatures of its own names them in the settings folder.
    const SignatureSetting signatures = ReadFirmwareSignatureSetting();
    dlg_.SetFirmwareSignatures(signatures.signatures);
    if (!signatures.problem.empty()) {
        dlg_.AppendLog("Firmware signatures of " + signatures.file +
                       " not used: " + signatures.problem);
    }
}

void LoaderWindow::reject() {
    // A close request that finds the window still shown is refused by the dialog.
    if (dlg_.MayClose()) {
        QDialog::reject();
    }
}

LoaderWindow::~LoaderWindow() {
    // No byte may reach the receive path while the window comes apart.
    serial_.Close();
}

QWidget* LoaderWindow::BuildPortGroup() {
    auto* group = new QGroupBox(QStringLiteral("Uart config"), this);
    // The dialog has no menu: the port group's context menu (also on its buttons and label)
    // offers the assignment of COM numbers.
    auto* assign = new QAction(ComAssignDialog::MenuText(), group);
    connect(assign, &QAction::triggered, this, [this] {
        ComAssignDialog dialog(this, [this] { dlg_.ScanPorts(); });
        dialog.exec();
    });
    group->addAction(assign);
    group->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* label = new QLabel(QStringLiteral("Port Sel:"), group);
    ports_->setParent(group);
    ports_->setObjectName(QStringLiteral("1006"));
    ports_->setEditable(true);
    ports_->setInsertPolicy(QComboBox::NoInsert);
    ports_->setMaxVisibleItems(10);
    ports_->setMinimumWidth(DuX(60));
    label->setBuddy(ports_);
    search_->setParent(group);
    connect_->setParent(group);
    auto* model = ValueEdit(kModelEdit, "Device model");
    auto* reset = Button("1011", "Reset", "Restart device", group);

    auto* grid = new QGridLayout(group);
    grid->addWidget(label, 0, 0);
    grid->addWidget(ports_, 0, 1);
    grid->addWidget(search_, 0, 2);
    grid->addWidget(connect_, 0, 3);
    grid->addWidget(model, 1, 1, 1, 2);
    grid->addWidget(reset, 1, 3);

    connect(search_, &QPushButton::clicked, this, [this] { dlg_.ScanPorts(); });
    connect(connect_, &QPushButton::clicked, this, [this] { dlg_.OnConnectClicked(); });
    connect(reset, &QPushButton::clicked, this, [this] { dlg_.OnReset(); });
    return group;
}

QLineEdit* LoaderWindow::ValueEdit(int id, const char* description) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QString::number(id));
    edit->setEnabled(false);
    // Named by its value; when empty by what it is, not by the group around it.
    DescribeValueEdit(*edit, QString::fromUtf8(description));
    edits_[id] = edit;
    return edit;
}

std::string LoaderWindow::EditText(int id) const {
    return edits_.at(id)->text().toStdString();
}

void LoaderWindow::SetEditText(int id, const std::string& text) {
    QLineEdit* edit = edits_.at(id);
    const QString shown = Q(text);
    // Progress shows come once a line; an unchanged text need not be laid out again.
    if (edit->text() != shown) {
        edit->setText(shown);
    }
}

std::string LoaderWindow::LogText() const {
    return log_->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n")).toStdString();
}

void LoaderWindow::SetLogText(const std::string& text) {
    writingLog_ = true;
    log_->setPlainText(ForDisplay(text));
    writingLog_ = false;
    logEdited_ = false;
}

void LoaderWindow::AppendLogText(const std::string& text) {
    writingLog_ = true;
    QTextCursor end(log_->document());
    end.movePosition(QTextCursor::End);
    end.insertText(ForDisplay(text));
    writingLog_ = false;
    logEdited_ = false;
}

void LoaderWindow::ScrollLogToEnd() {
    QScrollBar* bar = log_->verticalScrollBar();
    bar->setValue(bar->maximum());
}

std::string LoaderWindow::FilePath() const {
    return path_->text().toStdString();
}

void LoaderWindow::SetFilePath(const std::string& path) {
    path_->setText(Q(path));
    path_->setCursorPosition(path_->text().size());
}

void LoaderWindow::StartTrafficLog(const std::string& path) {
    std::string error;
    if (!traffic_.Open(path, error)) {
        boxes_.ShowMessage("The traffic log could not be opened.", error);
    }
    trafficAction_->setChecked(traffic_.IsOpen());
}

void LoaderWindow::SetTransferFigures(const std::string& text) {
    figures_->setText(QString::fromStdString(text));
    figures_->setAccessibleName(figures_->text());
}

void LoaderWindow::SetProgressRange(int lower, int upper) {
    progress_->setRange(lower, upper);
}

void LoaderWindow::SetProgressPosition(int position) {
    // The device may ask past the last line; a bar would ignore a value outside its range and
    // stay short of full.
    progress_->setValue(std::clamp(position, progress_->minimum(), progress_->maximum()));
}
