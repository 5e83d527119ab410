#include "control/main/CMainDlg.h"

#include <algorithm>

#include "common/protocol/ChallengeAnswer.h"
#include "common/protocol/ProtocolCodes.h"
#include "common/protocol/RequestFrames.h"
#include "common/serial/CSerialLink.h"
#include "common/text/ControlCharacters.h"
#include "common/ui/MessageBoxes.h"
#include "common/ui/UiThread.h"
#include "control/main/DeviceName.h"
#include "control/main/NetworkText.h"

CMainDlg::CMainDlg(CSerialLink& serial, IUiThread& ui, IMessageBoxes& boxes, IMainView& view,
                   IPortChoiceView& ports)
    : serial_(serial),
      ui_(ui),
      boxes_(boxes),
      view_(view),
      context_{device_, links_, *this, boxes},
      parser_([this](const ReplyBuffer& replyBuf) { DispatchReply(replyBuf); }),
      port_(serial, *this, boxes, ports, CSerialLink::EV_RXCHAR | CSerialLink::EV_CTS) {}

void CMainDlg::AttachPages(const MainDialogPages& pages) {
    pages_.emplace(pages);
    dispatcher_.emplace(device_, links_, *this, *this, pages);
}

void CMainDlg::InitDialog() {
    view_.SetNameText("");
    view_.SetNameEditable(false);
    view_.SetEditCaption("Edit");
    view_.ShowPage(0);
    port_.InitView();
}

void CMainDlg::ScanPorts() {
    port_.ScanPorts();
}

void CMainDlg::PortsChanged() {
    port_.PortsChanged();
}

void CMainDlg::ToggleConnection() {
    const bool wasConnected = port_.Connected();
    port_.ToggleConnection();
    links_.serialOpen = port_.Connected() ? 1 : 0;
    if (serialStatus_ != nullptr && wasConnected != port_.Connected()) {
        if (port_.Connected()) {
            serialStatus_->Connected(port_.ConnectedName(), port_.ConnectedPath());
        } else {
            serialStatus_->Disconnected();
        }
    }
}

void CMainDlg::OnConnectClicked() {
    ToggleConnection();
    if (links_.serialOpen == 1) {
        RequestFullState();
    }
}

void CMainDlg::RequestFullState() {
    SendFrame(BuildRequest<RequestKind::Read>(code::kFullState));
    LogMessage("Get All Ports ", LOG_BOTH);
}

void CMainDlg::OnTabChanged(int index) {
    if (index >= 0 && index < kPageCount) {
        view_.ShowPage(index);
    }
}

void CMainDlg::ReadDeviceName() {
    SendFrame(BuildRequest<RequestKind::Read>(code::kDeviceName));
}

void CMainDlg::OnEditName() {
    if (nameEditing_ && !IsSafeName(view_.NameText())) {
        // Stays editable, so that the operator can mend the name.
        boxes_.ShowMessage(kUnsafeNameMessage);
        return;
    }
    if (nameEditing_) {
        nameEditing_ = false;
        view_.SetEditCaption("Edit");
        view_.SetNameEditable(false);
        WriteDeviceName();
    } else {
        nameEditing_ = true;
        view_.SetEditCaption("Save&Lock");
        view_.SetNameEditable(true);
    }
}

void CMainDlg::WriteDeviceName() {
    device_.deviceName = DeviceNameFromText(view_.NameText());
    SendFrame(BuildRequest<RequestKind::NameWrite>(code::kDeviceName, device_.deviceName));
}

void CMainDlg::ShowDeviceName() {
    view_.SetNameText(DeviceNameText(device_.deviceName));
    if (nameShown_) {
        nameShown_();
    }
}

void CMainDlg::AnswerChallenge() {
    if (links_.serialOpen != 1) {
        WarnChallengeUnanswered();
        return;
    }
    SendSerial(ControlChallengeAnswer(device_.challenge));
}

// A modal box opened here, inside the receive path, would keep the socket from being read until
// it closed; the challenges of a burst would wait there and then open a box each. The box opens
// once what has been received is handled instead, and while it is open the link is read as
// usual: the challenges that arrive meanwhile find it open and add none.
void CMainDlg::WarnChallengeUnanswered() {
    if (challengeWarned_) {
        return;
    }
    challengeWarned_ = true;
    ui_.Post([self = std::weak_ptr<CMainDlg*>(self_)] {
        if (self.expired()) {
            return;
        }
        CMainDlg& dlg = **self.lock();
        dlg.boxes_.ShowMessage("Device is disconnected!");
        if (!self.expired()) {  // the window may have closed while the box was open
            dlg.challengeWarned_ = false;
        }
    });
}

void CMainDlg::FeedChar(int ch) {
    if (traffic_ != nullptr) {
        traffic_->ReceivedChar(ch);
    }
    parser_.FeedChar(ch);
}

void CMainDlg::DispatchReply(const ReplyBuffer& replyBuf) {
    if (dispatcher_) {
        dispatcher_->DispatchReply(replyBuf);
    }
}

void CMainDlg::FeedNetworkText(std::string_view datagram) {
    if (links_.serialOpen == 1) {
        return;
    }
    for (const char c : ReceivableNetworkText(datagram)) {
        FeedChar(static_cast<unsigned char>(c));
    }
}

bool CMainDlg::SendFrame(const std::string& text) {
    if (links_.serialOpen == 1) {
        SendSerial(text);
    } else if (links_.networkOn == 1 && Attached()) {
        pages_->netConnect.SendUdpFrame(text);
    } else {
        return false;
    }
    return true;
}

void CMainDlg::SendSerial(const std::string& text) {
    serial_.SendText(text);
    if (traffic_ != nullptr) {
        traffic_->Sent(text);
    }
}

void CMainDlg::LogMessage(const std::string& text, int target) {
    if (!Attached()) {
        return;
    }
    if (target == LOG_ROUTING || target == LOG_BOTH) {
        pages_->routing.AppendLog(text);
    }
    if (target == LOG_EDID || target == LOG_BOTH) {
        pages_->edid.SetStatusText(text);
    }
}

void CMainDlg::OnReceivedChar(int ch, unsigned /*portnr*/) {
    if (serialStatus_ != nullptr) {
        serialStatus_->ReplyReceived();
    }
    FeedChar(ch);
}

// The status line says so while the driver's box is still open.
void CMainDlg::OnPortLost() {
    if (port_.Connected() && serialStatus_ != nullptr) {
        serialStatus_->Lost();
    }
}

// The port is closed at once, so that one click on "Connect" reconnects.
void CMainDlg::OnPortGone() {
    if (!port_.Connected()) {
        return;
    }
    ToggleConnection();
    if (serialStatus_ != nullptr) {
        serialStatus_->Lost();
    }
}

void CMainDlg::OnPortError(const std::string& text) {
    boxes_.ShowErrorBox("Application Error", text);
}
