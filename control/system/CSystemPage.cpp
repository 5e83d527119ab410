/*
 * Turns the buttons of the system page into command frames, some behind a question or a notice,
 * and hands the firmware upload to upload_. commandText_ and debugSelection_ mirror the two input
 * fields: Take reads them from the view and Redraw writes them back. An action that uses the
 * fields therefore calls Take first and Redraw last.
 */
#include "control/system/CSystemPage.h"

#include "common/protocol/ProtocolCodes.h"
#include "common/protocol/RequestFrames.h"
#include "common/ui/MessageBoxes.h"
#include "control/system/SendOrWarn.h"

namespace {

// Compared with the whole command text, case included, so a trailing space is enough to miss.
constexpr const char* kShowKeyword = "TraceUnveil";
constexpr const char* kHideKeyword = "TraceConceal";

}  // namespace

CSystemPage::CSystemPage(PageContext& context, ITimerHost& timers, ISystemView& view)
    : context_(context),
      view_(view),
      upload_(context.device, context.sender, context.boxes, timers, view) {}

void CSystemPage::OnReset() {
    AskThenSend(kResetQuestion, BuildRequest<RequestKind::Command>(code::kReset));
}

void CSystemPage::OnDefault() {
    AskThenSend(kDefaultsQuestion, BuildRequest<RequestKind::Command>(code::kRestoreDefaults));
}

void CSystemPage::OnPowerOn() {
    NoticeThenSend("Device Will Power Up!", BuildRequest<RequestKind::PowerOn>(code::kPower));
}

// Switching the power off by a slip takes the whole installation dark: the operator confirms
// first, with No as the default, and only then sees the notice.
void CSystemPage::OnPowerOff() {
    // Answering No ends here, with neither notice nor frame.
    if (!context_.boxes.AskYesNoDefaultNo("Switch the device's power off?")) {
        return;
    }
    NoticeThenSend("Device Will Power Down!", BuildRequest<RequestKind::PowerOff>(code::kPower));
}

// Only sends the read request; the selection on screen does not change here.
void CSystemPage::OnDebugGet() {
    Send(BuildRequest<RequestKind::Read>(code::kDebugMode));
}

void CSystemPage::OnDebugApply() {
    // Without this, the Redraw below would put the old values back over the operator's input.
    Take();
    // On the wire 0 is debug on and 1 debug off; with neither radio selected, off.
    const bool on = debugSelection_ == 0;
    // The message tells that the frame was sent, not that the device has confirmed the mode.
    if (Send(BuildRequest<RequestKind::ByteWrite>(code::kDebugMode, on ? 0 : 1))) {
        context_.boxes.ShowMessage(on ? "Device Debug ON!" : "Device Debug OFF!");
    }
    Redraw();
}

void CSystemPage::OnCommandApply() {
    Take();
    if (commandText_ == kShowKeyword) {
        view_.ShowDebugGroup(true);
    } else if (commandText_ == kHideKeyword) {
        view_.ShowDebugGroup(false);
    }
    // The field is emptied whether or not the text matched a keyword.
    commandText_.clear();
    Redraw();
}

void CSystemPage::OnLoadFile() {
    upload_.OnLoadFile();
}

void CSystemPage::OnUpdataFw() {
    upload_.OnUpdataFw();
}

// The value is stored as it comes; Redraw sorts out what can be shown.
void CSystemPage::SetDebugState(int value) {
    debugSelection_ = value;
    Redraw();
}

void CSystemPage::StartUpload() {
    upload_.StartUpload();
}

void CSystemPage::HandleUploadRequest(int kind) {
    upload_.HandleUploadRequest(kind);
}

void CSystemPage::OnTimer(int id) {
    if (id == UploadTransfer::kClockTimer) {
        upload_.OnClockTick();
    }
}

// The frame is built before the question is asked and is dropped on No.
void CSystemPage::AskThenSend(const std::string& question, const std::string& frame) {
    if (!context_.boxes.AskYesNo(question)) {
        return;
    }
    Send(frame);
    Redraw();
}

// The notice has only an OK button: the command goes out once it is closed.
void CSystemPage::NoticeThenSend(const std::string& notice, const std::string& frame) {
    context_.boxes.ShowMessage(notice);
    Send(frame);
    Redraw();
}

bool CSystemPage::Send(const std::string& frame) {
    return SendOrWarn(context_.sender, context_.boxes, frame);
}

void CSystemPage::Take() {
    commandText_ = view_.CommandText();
    debugSelection_ = view_.DebugSelection();
}

void CSystemPage::Redraw() {
    view_.SetCommandText(commandText_);
    // Values other than 0 and 1 select neither radio: 7 is shown as -1, while debugSelection_
    // keeps the 7 until the next Take.
    view_.SetDebugSelection(debugSelection_ == 0 || debugSelection_ == 1 ? debugSelection_ : -1);
}
