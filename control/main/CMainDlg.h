#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/link/LinkStatus.h"
#include "common/protocol/FrameParser.h"
#include "common/protocol/TrafficLog.h"
#include "common/serial/PortConnection.h"
#include "common/serial/SerialOwner.h"
#include "control/main/DeviceState.h"
#include "control/main/LinkState.h"
#include "control/main/MainView.h"
#include "control/main/PageOperations.h"
#include "control/main/ReplyDispatcher.h"

class CSerialLink;
class IMessageBoxes;
class IUiThread;

// The logic of the main dialog (dialog 102): port choice and connection, the device name, the
// handshake answer, and the one receive path of both links (parser and reply dispatcher). It
// owns DeviceState, LinkState, the FrameParser and the dispatcher; everything runs on the
// user-interface thread.
//
// Wiring by the Qt window, in this order:
//   1. CMainDlg dlg(serialLink, uiThread, messageBoxes, mainView, portView);
//   2. build the five page logics with dlg.Context() (and the network page also with
//      `dlg` as its INetworkTextSink, the system page with `dlg` as IStatusLog if it logs);
//   3. dlg.AttachPages({routing, edid, ipConfig, netConnect, system});
//   4. dlg.InitDialog();            // captions, name box locked, ScanPorts()
//   5. the pages' own InitPage() in the order routing, EDID, IP, network.
// Then bind: 1001 → OnConnectClicked, 1106 → ScanPorts, 1039 → OnEditName,
// 1040 → ReadDeviceName, tab 1002 → OnTabChanged(index). The serial link delivers received
// characters and port errors to `dlg` (its ISerialOwner) on the user-interface thread.
// Replies that arrive before AttachPages are dropped.
class CMainDlg : public IFrameSender,
                 public IStatusLog,
                 public INetworkTextSink,
                 public IMainDialogOps,
                 public ISerialOwner {
public:
    static constexpr int kPageCount = 5;

    CMainDlg(CSerialLink& serial, IUiThread& ui, IMessageBoxes& boxes, IMainView& view,
             IPortChoiceView& ports);

    // What every page is built with; lives as long as the dialog.
    PageContext& Context() { return context_; }
    DeviceState& Device() { return device_; }
    LinkState& Links() { return links_; }

    // Before InitDialog: the port last connected is remembered there and selected again.
    void RememberPortIn(ISettingsStore& store) { port_.RememberPortIn(store); }
    // The status line of the serial link: connect, replies, disconnect and a vanished device.
    void ShowSerialStatusIn(CLinkStatus& status) { serialStatus_ = &status; }
    // Every frame received on either link, and every frame sent on the serial link, goes to
    // `log` while it is open; the network page logs what it sends by UDP (LogTrafficIn there).
    void LogTrafficIn(CTrafficLog& log) { traffic_ = &log; }

    void AttachPages(const MainDialogPages& pages);
    void InitDialog();

    // Port choice and connection.
    void ScanPorts();
    // An adapter was plugged in or pulled, or the port map changed.
    void PortsChanged();
    void ToggleConnection();
    void OnConnectClicked();  // ToggleConnection, then RequestFullState when now connected
    void RequestFullState();
    void OnTabChanged(int index);
    bool PortsFound() const { return port_.PortsFound(); }

    // Device name.
    void ReadDeviceName();
    void OnEditName();
    void WriteDeviceName();
    void ShowDeviceName() override;
    // Told after every ShowDeviceName, the dispatcher's for a name the device reported included.
    void WhenNameShown(std::function<void()> listener) { nameShown_ = std::move(listener); }

    void AnswerChallenge() override;

    // Receive path: both links end here.
    void FeedChar(int ch);
    void DispatchReply(const ReplyBuffer& replyBuf);
    void FeedNetworkText(std::string_view datagram) override;

    bool SendFrame(const std::string& text) override;
    void LogMessage(const std::string& text, int target) override;

    void OnReceivedChar(int ch, unsigned portnr) override;
    void OnPortError(const std::string& text) override;
    void OnPortLost() override;
    void OnPortGone() override;

private:
    bool Attached() const { return pages_.has_value(); }
    // The one way text leaves by the serial link.
    void SendSerial(const std::string& text);
    void WarnChallengeUnanswered();

    CSerialLink& serial_;
    IUiThread& ui_;
    IMessageBoxes& boxes_;
    IMainView& view_;
    DeviceState device_;
    LinkState links_;
    PageContext context_;
    std::optional<MainDialogPages> pages_;
    std::optional<ReplyDispatcher> dispatcher_;
    FrameParser parser_;
    CPortConnection port_;
    CLinkStatus* serialStatus_ = nullptr;  // not owned
    CTrafficLog* traffic_ = nullptr;       // not owned
    bool nameEditing_ = false;
    std::function<void()> nameShown_;
    // "Device is disconnected!" for an unanswered challenge is on its way or on screen.
    bool challengeWarned_ = false;
    // Posted work holds this weakly: it does nothing once the dialog is gone.
    std::shared_ptr<CMainDlg*> self_ = std::make_shared<CMainDlg*>(this);
};
