/*
 * Ties the loader protocol to a window behind ILoaderView. Clicks, received characters and timer
 * ticks come in here and go on to loader_, which calls back to send text, log and show progress.
 * The texts live in members: Take copies the view's edits into them and Show writes them back, so
 * a method that adds to the log takes first to keep what the operator typed. Progress and the echo
 * of received characters are held back and shown by timers, so that fast traffic does not redraw
 * the window each time.
 */
#include "loader/dialog/CLoaderDlg.h"

#include <algorithm>

#include "common/serial/CSerialLink.h"
#include "common/serial/PortMap.h"
#include "common/ui/MessageBoxes.h"

namespace {

// Either word, standing alone in the log when Clear is pressed, switches the echo of received
// characters on or off.
const std::string kEchoOn = "rxtracemark";
const std::string kEchoOff = "rxtraceclear";

// The file dialog's choices, in the order the operator sees them.
const FileOpenRequest kFirmwareFileRequest{
    "slg", " ", "slg Files (*.slg)|*.slg|hex Files (*.hex)|*.hex|All Files (*.*)|*.*||"};

}  // namespace

// Pairs each edit with its member, so that Take and Show go through the same list.
const CLoaderDlg::EditField CLoaderDlg::kEditFields[3] = {
    {ILoaderView::kPercentEdit, &CLoaderDlg::percentText_},
    {ILoaderView::kModelEdit, &CLoaderDlg::modelName_},
    {ILoaderView::kVersionEdit, &CLoaderDlg::versionText_},
};

CLoaderDlg::CLoaderDlg(CSerialLink& serial, ITimerHost& timers, IMessageBoxes& boxes,
                       ILoaderView& view)
    : serial_(serial),
      timers_(timers),
      boxes_(boxes),
      view_(view),
      loader_(*this, *this, *this, timers, boxes) {}

CLoaderDlg::~CLoaderDlg() {
    // No byte may reach this owner once it is gone.
    serial_.Close();
}

void CLoaderDlg::InitDialog() {
    view_.SetConnectCaption("Connect");
    view_.SetPortControlsEnabled(true);
    Show();
    ScanPorts();
}

void CLoaderDlg::Take() {
    if (view_.LogEditedByOperator()) {
        // The stored log no longer extends what was last written to the view, so the next Show has
        // to replace the whole text.
        logText_ = view_.LogText();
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
    // Appending is right only while the shown text is the beginning of the stored one: with 100
    // characters shown and 130 stored, just the last 30 go to the view.
    if (logAppendOnly_ && !view_.LogEditedByOperator() && logShown_ <= logText_.size()) {
        if (logShown_ < logText_.size()) {
            view_.AppendLogText(logText_.substr(logShown_));
        }
    } else {
        // The operator's typing since the last take gives way to the stored log.
        view_.SetLogText(logText_);
    }
    logShown_ = logText_.size();
    logAppendOnly_ = true;
    if (progressPending_) {
        view_.SetProgressPosition(progressPosition_);
        progressPending_ = false;
    }
    for (const EditField& field : kEditFields) {
        view_.SetEditText(field.id, this->*field.text);
    }
}

bool CLoaderDlg::OpenPort(unsigned portnr) {
    return serial_.Open(this, portnr, 115200, 'N', 8, 1, CSerialLink::EV_RXCHAR, 512);
}

void CLoaderDlg::ScanPorts() {
    // A scan opens and closes ports through the same serial link, which would cut a running
    // connection.
    if (connected_) {
        return;
    }
    Take();
    foundPorts_.clear();
    for (unsigned n = 1; n <= PortCount; ++n) {
        // A port is listed if it can be opened now; one held by another program is left out.
        if (OpenPort(n)) {
            foundPorts_.push_back(n);
            serial_.Close();
        }
    }
    portsFound_ = !foundPorts_.empty();
    std::vector<LoaderPortEntry> entries;
    auto add = [&entries](unsigned n) {
        entries.push_back({"COM" + std::to_string(n), portmap::DevicePath(n).value_or("")});
    };
    if (portsFound_) {
        std::for_each(foundPorts_.begin(), foundPorts_.end(), add);
    } else {
        // If no port opened, all numbers are offered. portsFound_ remembers which list is shown,
        // because SelectedPortNumber reads the index accordingly.
        for (unsigned n = 1; n <= PortCount; ++n) {
            add(n);
        }
    }
    view_.SetPortList(entries);
    view_.SelectPort(0);
    Show();
}

// Turns the list index into a port number. With ports 3 and 7 found, index 1 means 7; in the full
// list it means port 2. No selection or an index past the found ports gives nothing.
std::optional<unsigned> CLoaderDlg::SelectedPortNumber() const {
    const int index = view_.SelectedPort();
    if (index < 0) {
        return std::nullopt;
    }
    const auto i = static_cast<std::size_t>(index);
    if (!portsFound_) {
        return static_cast<unsigned>(i + 1);
    }
    if (i >= foundPorts_.size()) {
        return std::nullopt;
    }
    return foundPorts_[i];
}

void CLoaderDlg::ToggleConnection() {
    // Disconnecting needs no valid selection: an open port must always be closable.
    if (connected_) {
        connected_ = false;
        serial_.Close();
        view_.SetConnectCaption("Connect");
        view_.SetPortControlsEnabled(true);
        return;
    }
    const auto portnr = SelectedPortNumber();
    if (!portnr || *portnr < 1 || *portnr > PortCount) {
        boxes_.ShowMessage("Current Select serial port is invalid!");
        return;
    }
    if (!OpenPort(*portnr)) {
        boxes_.ShowMessage("Cannot open serial port", serial_.LastOpenError());
        return;
    }
    // Without its monitor the link neither reads nor writes: that is no connection.
    if (!serial_.StartMonitor()) {
        serial_.Close();
        boxes_.ShowMessage("Cannot open serial port");
        return;
    }
    connected_ = true;
    view_.SetConnectCaption("Disconnect!");
    view_.SetPortControlsEnabled(false);
}

void CLoaderDlg::OnConnectClicked() {
    // The toggle runs inside the protocol's Connect, for disconnecting as well as for connecting.
    loader_.Connect([this] { ToggleConnection(); });
}

void CLoaderDlg::OnLoadFile() {
    const auto chosen = boxes_.ChooseFileToOpen(kFirmwareFileRequest);
    if (!chosen) {
        return;
    }
    filePath_ = *chosen;
    view_.SetFilePath(filePath_);
    Take();
}

void CLoaderDlg::OnUpdate() {
    // A path typed into the edit counts as much as a chosen one.
    loader_.StartUpdate(view_.FilePath());
}

void CLoaderDlg::OnReset() {
    Take();
    loader_.Restart();
}

void CLoaderDlg::OnClear() {
    Take();
    // Only an exact match of the whole log counts, and the word is then erased with the rest.
    if (logText_ == kEchoOn) {
        debugOutput_ = true;
    } else if (logText_ == kEchoOff) {
        debugOutput_ = false;
    }
    logText_.clear();
    // A cleared log does not extend the shown text, so Show must replace it.
    logAppendOnly_ = false;
    Show();
}

void CLoaderDlg::SendText(const std::string& text) {
    serial_.SendText(text);
}

void CLoaderDlg::AppendLog(const std::string& text) {
    Take();
    logText_ += text;
    logText_ += "\r\n";
    Show();
    view_.ScrollLogToEnd();
}

void CLoaderDlg::ClearLog() {
    logText_.clear();
    logAppendOnly_ = false;
    Show();
}

void CLoaderDlg::ShowModelName(const std::string& name) {
    modelName_ = name;
    Show();
}

// The first progress shows at once and starts a hold; during the hold only the newest values are
// kept. If positions 10, 11 and 12 arrive within one period and nothing else redraws, 10 shows at
// once and 12 at the tick.
void CLoaderDlg::ShowProgress(const std::string& percentText, int position) {
    percentText_ = percentText;
    progressPosition_ = position;
    progressPending_ = true;
    if (progressHeld_) {
        return;  // the refresh shows it, or any show before that
    }
    // Show also clears progressPending_, which is how the timer later tells whether anything new
    // came in.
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

// The dialog and the protocol share one timer host, so ids that are not the dialog's own go on to
// the protocol.
void CLoaderDlg::OnTimer(int id) {
    if (id == kDebugFlushTimer) {
        FlushDebug();
    } else if (id == kProgressRefreshTimer) {
        OnProgressRefresh();
    } else {
        loader_.OnTimer(id);
    }
}

void CLoaderDlg::OnReceivedChar(int ch, unsigned /*portnr*/) {
    // The protocol comes first, so its handling of the character does not wait for a redraw of the
    // echo.
    loader_.FeedChar(ch);
    if (debugOutput_) {
        EchoChar(ch);
    }
}

void CLoaderDlg::OnPortError(const std::string& text) {
    boxes_.ShowErrorBox("Application Error", text);
}

void CLoaderDlg::EchoChar(int ch) {
    // Emptied before the next character goes in, even if the burst has not ended.
    if (debug_.Full()) {
        FlushDebug();
    }
    debug_.Add(ch);
    // The flush follows the last character of a burst.
    timers_.StartTimer(kDebugFlushTimer, kDebugFlushMs);
}

void CLoaderDlg::FlushDebug() {
    Take();
    logText_ += debug_.TakeLogText();
    Show();
    view_.ScrollLogToEnd();
    // Makes the timer fire once per burst. After a flush of a full buffer, EchoChar starts it
    // again for the character it then adds.
    timers_.StopTimer(kDebugFlushTimer);
}
