#include "control/main/CMainDlg.h"

#include <algorithm>

#include "common/protocol/Handshake.h"
#include "common/protocol/RequestFrames.h"
#include "common/serial/CSerialLink.h"
#include "common/serial/PortMap.h"
#include "common/text/Latin1.h"
#include "common/ui/MessageBoxes.h"

namespace {

// Everything past this in one datagram is left unread, as the receive buffer has room for no
// more than this and its terminator.
constexpr std::size_t kMaxNetworkText = 2045;

constexpr unsigned kPortCount = CSerialLink::MaxSerialPortNum;  // COM1 to COM30

}  // namespace

CMainDlg::CMainDlg(CSerialLink& serial, IMessageBoxes& boxes, IMainView& view)
    : serial_(serial),
      boxes_(boxes),
      view_(view),
      context_{device_, links_, *this, boxes},
      parser_([this](const ReplyBuffer& replyBuf) { DispatchReply(replyBuf); }) {}

void CMainDlg::AttachPages(const MainDialogPages& pages) {
    pages_.emplace(pages);
    dispatcher_.emplace(device_, links_, *this, *this, pages);
}

void CMainDlg::InitDialog() {
    view_.SetConnectCaption("Connect");
    view_.SetPortControlsEnabled(true);
    view_.SetNameText("");
    view_.SetNameEditable(false);
    view_.SetEditCaption("Edit");
    view_.ShowPage(0);
    ScanPorts();
}

bool CMainDlg::OpenPort(unsigned portnr) {
    return serial_.Open(this, portnr, 115200, 'N', 8, 1,
                        CSerialLink::EV_RXCHAR | CSerialLink::EV_CTS, 512);
}

void CMainDlg::ScanPorts() {
    if (links_.serialOpen == 1) {
        return;
    }
    foundPorts_.clear();
    for (unsigned n = 1; n <= kPortCount; ++n) {
        if (OpenPort(n)) {
            foundPorts_.push_back(n);
            serial_.Close();
        }
    }
    portsFound_ = !foundPorts_.empty();
    std::vector<PortListEntry> entries;
    auto add = [&entries](unsigned n) {
        entries.push_back({"COM" + std::to_string(n), portmap::DevicePath(n).value_or("")});
    };
    if (portsFound_) {
        std::for_each(foundPorts_.begin(), foundPorts_.end(), add);
    } else {
        for (unsigned n = 1; n <= kPortCount; ++n) {
            add(n);
        }
    }
    view_.SetPortList(entries);
    view_.SelectPort(0);
}

std::optional<unsigned> CMainDlg::SelectedPortNumber() const {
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

void CMainDlg::ToggleConnection() {
    // Disconnecting needs no valid selection: an open port must always be closable.
    if (links_.serialOpen == 1) {
        links_.serialOpen = 0;
        serial_.Close();
        view_.SetConnectCaption("Connect");
        view_.SetPortControlsEnabled(true);
        return;
    }
    const auto portnr = SelectedPortNumber();
    if (!portnr || *portnr < 1 || *portnr > kPortCount) {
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
    links_.serialOpen = 1;
    view_.SetConnectCaption("Disconnect!");
    view_.SetPortControlsEnabled(false);
}

void CMainDlg::OnConnectClicked() {
    ToggleConnection();
    if (links_.serialOpen == 1) {
        RequestFullState();
    }
}

void CMainDlg::RequestFullState() {
    SendFrame(BuildRequest<RequestKind::Read>(0x0e));
    LogMessage("Get All Ports ", LOG_BOTH);
}

void CMainDlg::OnTabChanged(int index) {
    if (index >= 0 && index < PageCount) {
        view_.ShowPage(index);
    }
}

void CMainDlg::ReadDeviceName() {
    SendFrame(BuildRequest<RequestKind::Read>(0x20));
}

void CMainDlg::OnEditName() {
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
    const std::string bytes = latin1::FromUtf8(view_.NameText());
    for (std::size_t i = 0; i < device_.deviceName.size(); ++i) {
        device_.deviceName[i] = i < bytes.size() ? static_cast<std::uint8_t>(bytes[i]) : ' ';
    }
    SendFrame(BuildRequest<RequestKind::NameWrite>(0x20, device_.deviceName));
}

void CMainDlg::ShowDeviceName() {
    const auto& name = device_.deviceName;
    const auto end = std::find(name.begin(), name.end(), 0);
    view_.SetNameText(latin1::ToUtf8(std::string(name.begin(), end)));
}

void CMainDlg::AnswerChallenge() {
    const HandshakeBytes a = HandshakeAnswer(device_.challenge);
    if (links_.serialOpen != 1) {
        boxes_.ShowMessage("Device is disconnected!");
        return;
    }
    serial_.SendText(
        BuildRequest<RequestKind::HandshakeAnswer>(0x60, 0x01, a[0], a[1], a[2], a[3], a[4]));
}

void CMainDlg::FeedChar(int ch) {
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
    const auto text = datagram.substr(0, kMaxNetworkText);
    for (const char c : text.substr(0, text.find('\0'))) {
        FeedChar(static_cast<unsigned char>(c));
    }
}

bool CMainDlg::SendFrame(const std::string& text) {
    if (links_.serialOpen == 1) {
        serial_.SendText(text);
        return true;
    }
    if (links_.networkOn == 1 && Attached()) {
        pages_->netConnect.SendUdpFrame(text);
        return true;
    }
    return false;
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
    FeedChar(ch);
}

void CMainDlg::OnPortError(const std::string& text) {
    boxes_.ShowErrorBox("Application Error", text);
}
