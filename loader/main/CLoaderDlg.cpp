#include "loader/main/CLoaderDlg.h"

#include <chrono>
#include <utility>

#include "common/serial/CSerialLink.h"
#include "common/settings/RememberedSettings.h"
#include "common/ui/MessageBoxes.h"

namespace {

const std::string kEchoOn = "rxtracemark";
const std::string kEchoOff = "rxtraceclear";

// The file dialog's choices, in the order the operator sees them.
const FileOpenRequest kFirmwareFileRequest{
    "slg", " ", "slg Files (*.slg)|*.slg|hex Files (*.hex)|*.hex|All Files (*.*)|*.*||"};

}  // namespace

const CLoaderDlg::EditField CLoaderDlg::kEditFields[3] = {
    {ILoaderView::kPercentEdit, &CLoaderDlg::percentText_},
    {ILoaderView::kModelEdit, &CLoaderDlg::modelName_},
    {ILoaderView::kVersionEdit, &CLoaderDlg::versionText_},
};

CLoaderDlg::CLoaderDlg(CSerialLink& serial, ITimerHost& timers, IMessageBoxes& boxes,
                       ILoaderView& view, IPortChoiceView& ports, Clock clock)
    : serial_(serial),
      timers_(timers),
      boxes_(boxes),
      view_(view),
      loader_(*this, *this, *this, timers, boxes),
      port_(serial, *this, boxes, ports, CSerialLink::EV_RXCHAR),
      clock_(std::move(clock)) {}

std::int64_t CLoaderDlg::SteadyMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

CLoaderDlg::~CLoaderDlg() {
    // No byte may reach this owner once it is gone.
    serial_.Close();
}

void CLoaderDlg::RememberIn(ISettingsStore& store) {
    memory_ = &store;
    port_.RememberPortIn(store);
}

void CLoaderDlg::InitDialog() {
    if (const auto file = memory_ != nullptr ? remembered::FirmwareFile(*memory_) : std::nullopt) {
        filePath_ = *file;
        view_.SetFilePath(filePath_);
    }
    Show();
    Take();
    port_.InitView();
    Show();
}

void CLoaderDlg::Take() {
    if (view_.LogEditedByOperator()) {
        logText_.Assign(view_.LogText());
        logAppendOnly_ = false;
    }
    for (const EditField& field : kEditFields) {
        // Progress waiting for its refresh is newer than what the edit shows.
        if (!(progressPending_ && field.id == ILoaderView::kPercentEdit)) {
            this->*field.text = view_.EditText(field.id);
        }
    }
}

void CLoaderDlg::Show() {
    const std::string& log = logText_.Text();
    // Old lines gone from the front: the box is written anew.
    if (logText_.TakeTrimmed()) {
        logAppendOnly_ = false;
    }
    if (logAppendOnly_ && !view_.LogEditedByOperator() && logShown_ <= log.size()) {
        if (logShown_ < log.size()) {
            view_.AppendLogText(log.substr(logShown_));
        }
    } else {
        // The operator's typing since the last take gives way to the stored log.
        view_.SetLogText(log);
    }
    logShown_ = log.size();
    logAppendOnly_ = true;
    if (progressPending_) {
        view_.SetProgressPosition(progressPosition_);
        progressPending_ = false;
    }
    for (const EditField& field : kEditFields) {
        view_.SetEditText(field.id, this->*field.text);
    }
}

void CLoaderDlg::ScanPorts() {
    if (port_.Connected()) {
        return;
    }
    Take();
    port_.ScanPorts();
    Show();
}

void CLoaderDlg::PortsChanged() {
    if (port_.Connected()) {
        port_.PortsChanged();  // only noted, for Disconnect
        return;
    }
    Take();
    port_.PortsChanged();
    Show();
}

void CLoaderDlg::ToggleConnection() {
    const bool wasConnected = port_.Connected();
    port_.ToggleConnection();
    if (linkStatus_ != nullptr && wasConnected != port_.Connected()) {
        if (port_.Connected()) {
            linkStatus_->Connected(port_.ConnectedName(), port_.ConnectedPath());
        } else {
            linkStatus_->Disconnected();
        }
    }
}

void CLoaderDlg::OnConnectClicked() {
    // Disconnecting in the middle of a transfer leaves the device half-written until a new
    // Connect lets the transfer go on.
    if (port_.Connected() && loader_.Transfer().running) {
        if (!boxes_.AskYesNoDefaultNo("A firmware update is running. Disconnect anyway?")) {
            return;
        }
        // A device that vanished while the question was open took the port with it: a Yes
        // then has nothing to disconnect, and must not connect instead.
        if (!port_.Connected()) {
            return;
        }
    }
    loader_.Connect([this] { ToggleConnection(); });
}

bool CLoaderDlg::MayClose() {
    if (!loader_.Transfer().running) {
        return true;
    }
    if (!boxes_.AskYesNoDefaultNo("A firmware update is running. Stop it and close?")) {
        return false;
    }
    loader_.StopUpdate();
    return true;
}

void CLoaderDlg::OnLoadFile() {
    FileOpenRequest request = kFirmwareFileRequest;
    if (const auto folder =
            memory_ != nullptr ? remembered::FirmwareFolder(*memory_) : std::nullopt) {
        request.initialFolder = *folder;
    }
    const auto chosen = boxes_.ChooseFileToOpen(request);
    if (!chosen) {
        return;
    }
    if (memory_ != nullptr) {
        remembered::SetFirmwareFile(*memory_, *chosen);
    }
    filePath_ = *chosen;
    view_.SetFilePath(filePath_);
    Take();
}

void CLoaderDlg::OnUpdate() {
    // A path typed into the edit counts as much as a chosen one.
    const std::string path = view_.FilePath();
    if (memory_ != nullptr) {
        remembered::SetFirmwareFile(*memory_, path);
    }
    loader_.StartUpdate(path);
}

void CLoaderDlg::OnReset() {
    Take();
    loader_.Restart();
}

void CLoaderDlg::OnClear() {
    Take();
    if (logText_.Text() == kEchoOn) {
        debugOutput_ = true;
    } else if (logText_.Text() == kEchoOff) {
        debugOutput_ = false;
    }
    logText_.Clear();
    logAppendOnly_ = false;
    Show();
}

void CLoaderDlg::SendText(std::string_view text) {
    serial_.SendText(text);
    if (traffic_ != nullptr) {
        traffic_->Sent(text);
    }
}

void CLoaderDlg::AppendLog(const std::string& text) {
    Take();
    logText_.Append(text + "\r\n");
    Show();
    view_.ScrollLogToEnd();
}

void CLoaderDlg::ClearLog() {
    logText_.Clear();
    logAppendOnly_ = false;
    Show();
}

void CLoaderDlg::ShowModelName(const std::string& name) {
    modelName_ = name;
    Show();
}

void CLoaderDlg::ShowProgress(const std::string& percentText, int position) {
    percentText_ = percentText;
    progressPosition_ = position;
    progressPending_ = true;
    if (progressHeld_) {
        return;  // the refresh shows it, or any show before that
    }
    Show();
    progressHeld_ = true;
    timers_.StartTimer(kProgressRefreshTimer, kProgressRefreshMs);
}

void CLoaderDlg::OnProgressRefresh() {
    if (progressPending_) {
        Show();
        return;
    }
    // A quiet period: the next progress shows at once again.
    progressHeld_ = false;
    timers_.StopTimer(kProgressRefreshTimer);
}

void CLoaderDlg::SetProgressRange(int lower, int upper) {
    view_.SetProgressRange(lower, upper);
}

void CLoaderDlg::OnTimer(int id) {
    if (id == kDebugFlushTimer) {
        // Characters came after the timer was started: the flush waits for the burst's end.
        const std::int64_t quietMs = clock_() - lastEchoMs_;
        if (quietMs < kDebugFlushMs) {
            timers_.StartTimer(kDebugFlushTimer, static_cast<int>(kDebugFlushMs - quietMs));
        } else {
            FlushDebug();
        }
    } else if (id == kProgressRefreshTimer) {
        OnProgressRefresh();
    } else {
        loader_.OnTimer(id);
    }
}

void CLoaderDlg::OnReceivedChar(int ch, unsigned /*portnr*/) {
    if (linkStatus_ != nullptr) {
        linkStatus_->ReplyReceived();
    }
    if (traffic_ != nullptr) {
        traffic_->ReceivedChar(ch);
    }
    loader_.FeedChar(ch);
    if (debugOutput_) {
        EchoChar(ch);
    }
}

void CLoaderDlg::OnPortError(const std::string& text) {
    boxes_.ShowErrorBox("Application Error", text);
}

// The status line says so while the driver's box is still open.
void CLoaderDlg::OnPortLost() {
    if (port_.Connected() && linkStatus_ != nullptr) {
        linkStatus_->Lost();
    }
}

// The port is closed at once (model reset, polling stopped), so that one click on "Connect"
// reconnects. There is nothing to ask: the device that took the transfer is gone, and so is the
// transfer.
void CLoaderDlg::OnPortGone() {
    if (!port_.Connected()) {
        return;
    }
    loader_.Connect([this] { ToggleConnection(); });
    loader_.StopUpdate();
    if (linkStatus_ != nullptr) {
        linkStatus_->Lost();
    }
}

void CLoaderDlg::EchoChar(int ch) {
    if (debug_.Full()) {
        FlushDebug();
    }
    debug_.Add(ch);
    // The flush follows the last character of a burst.
    lastEchoMs_ = clock_();
    if (!flushArmed_) {
        flushArmed_ = true;
        timers_.StartTimer(kDebugFlushTimer, kDebugFlushMs);
    }
}

void CLoaderDlg::FlushDebug() {
    Take();
    logText_.Append(debug_.TakeLogText());
    Show();
    view_.ScrollLogToEnd();
    timers_.StopTimer(kDebugFlushTimer);
    flushArmed_ = false;
}
