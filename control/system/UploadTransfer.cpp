/*
 * Sends a firmware file line by line at the pace the device sets. StartUpload reads the file into
 * the spare table, asks the device to begin, and then swaps the tables and resets the counters.
 * After that a request from the device sends a new line or repeats the current one, while the
 * one-second clock redraws time, figures and progress. Requests that come before a first
 * successful start are ignored.
 */
#include "control/system/UploadTransfer.h"

#include <algorithm>
#include <string_view>

#include "common/firmware/LineTable.h"
#include "common/firmware/Progress.h"
#include "common/protocol/ProtocolCodes.h"
#include "common/protocol/RequestFrames.h"
#include "common/ui/MessageBoxes.h"
#include "common/ui/TimerHost.h"
#include "control/main/DeviceState.h"
#include "control/system/SendOrWarn.h"
#include "control/system/UploadView.h"

namespace {

// Takes off one line feed at most, since the log breaks lines itself: "AB\n" gives "AB", and a
// carriage return would stay.
std::string WithoutLineFeed(std::string_view text) {
    if (!text.empty() && text.back() == '\n') {
        text.remove_suffix(1);
    }
    return std::string(text);
}

}  // namespace

UploadTransfer::UploadTransfer(const DeviceState& device, IFrameSender& sender,
                               IMessageBoxes& boxes, ITimerHost& timers, IUploadView& view)
    : device_(device),
      sender_(sender),
      boxes_(boxes),
      timers_(timers),
      view_(view),
      lines_(std::make_unique<LineTable>()),
      spare_(std::make_unique<LineTable>()) {}

// Defined here because the header only declares LineTable, and a unique_ptr needs the complete
// type to delete it.
UploadTransfer::~UploadTransfer() = default;

void UploadTransfer::OnLoadFile() {
    const FileOpenRequest request{"hex", "*.hex", "hex Files (*.hex)|*.hex|All Files (*.*)|*.*||"};
    // A cancelled dialog gives no path, and the one in the box stays.
    if (const auto path = boxes_.ChooseFileToOpen(request)) {
        view_.SetUploadPath(*path);
    }
}

void UploadTransfer::OnUpdataFw() {
    SendOrWarn(sender_, boxes_,
               BuildRequest<RequestKind::ByteWrite>(code::kHandshake, code::kDeviceCheckRequest));
}

void UploadTransfer::StartUpload() {
    if (device_.machineCheck == 0) {
        view_.AppendUploadLog("Check Device Machine Fail!");
        return;
    }
    // The order matters: the device is asked to start only after the file has been read. If either
    // step fails, the return comes before the swap, so an upload already running keeps its table
    // and counters.
    if (!LoadUploadFile() ||
        !SendOrWarn(sender_, boxes_, BuildRequest<RequestKind::ByteWrite>(code::kUploadStep, 0))) {
        return;
    }
    // Exchanges the pointers without copying lines; the former file stays in the spare table until
    // the next read.
    std::swap(lines_, spare_);
    view_.ClearUploadLog();
    view_.AppendUploadLog("Start updata FW...");
    running_ = true;
    currentLine_ = 0;
    nextLine_ = 0;
    seconds_ = 0;
    shownLine_ = 1;
    figures_.Start(lines_->LineCount());
    view_.ShowTransferFigures({});
    // An empty file gets the range 0 to 1, because the view needs a maximum of at least 1.
    view_.SetProgressRange(static_cast<int>(std::max<std::uint32_t>(lines_->LineCount(), 1)));
    ShowProgress();
    timers_.StartTimer(kClockTimer, kClockPeriodMs);
}

bool UploadTransfer::LoadUploadFile() {
    switch (spare_->Read(view_.UploadPath())) {
        case LineTable::ReadResult::CannotOpen:
            view_.AppendUploadLog("File Open fail!");
            return false;
        case LineTable::ReadResult::TooLarge:
            view_.ClearUploadLog();
            view_.AppendUploadLog("File is not FW Code!");
            return false;
        case LineTable::ReadResult::Ok:
            view_.ClearUploadLog();
            return true;
    }
    return false;
}

void UploadTransfer::HandleUploadRequest(int kind) {
    if (!running_) {
        return;
    }
    if (kind == code::kUploadResend) {
        const std::string_view text = lines_->LineText(currentLine_);
        SendLine(std::string(text));
        figures_.LineSent(currentLine_);
        view_.AppendUploadLog("R");
        view_.AppendUploadLog(WithoutLineFeed(text));
    } else if (kind == code::kUploadNext) {
        // With three lines, the first three requests send 0, 1 and 2. The fourth finds 3 equal to
        // the count and reports the end instead.
        currentLine_ = nextLine_;
        if (currentLine_ < lines_->LineCount()) {
            SendLine(std::string(lines_->LineText(currentLine_)));
            figures_.LineSent(currentLine_);
            shownLine_ = static_cast<std::int32_t>(currentLine_);
            nextLine_ = currentLine_ + 1;
        } else {
            view_.AppendUploadLog("Send File Complate!");
            shownLine_ = static_cast<std::int32_t>(currentLine_);
            ShowProgress();
            timers_.StopTimer(kClockTimer);
            view_.AppendUploadLog("Time:" + std::to_string(seconds_) + " s");
            // The totals stand beside the percentage; the log keeps the upload's own words.
            view_.ShowTransferFigures(figures_.Summary(seconds_));
        }
    }
}

void UploadTransfer::OnClockTick() {
    ++seconds_;
    figures_.Tick();
    view_.ShowTransferFigures(figures_.Text());
    // Requests for further lines just store shownLine_; drawing it here limits the redraw to once
    // a tick, however fast the lines go.
    ShowProgress();
}

// What follows the last line feed may be nothing; an empty text is not worth a frame.
void UploadTransfer::SendLine(const std::string& text) {
    if (!text.empty()) {
        SendOrWarn(sender_, boxes_, text);
    }
}

void UploadTransfer::ShowProgress() {
    const std::uint32_t count = lines_->LineCount();
    // With no lines, position 1 on the range 0 to 1 shows a full bar.
    view_.ShowProgress(ProgressText(shownLine_, count), count == 0 ? 1 : shownLine_);
}
