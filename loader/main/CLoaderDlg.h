#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/link/LinkStatus.h"
#include "common/protocol/TrafficLog.h"
#include "common/serial/PortConnection.h"
#include "common/serial/SerialOwner.h"
#include "common/text/LogScrollback.h"
#include "common/ui/TimerHost.h"
#include "loader/main/DebugBuffer.h"
#include "loader/main/LoaderView.h"
#include "loader/protocol/CLoaderProtocol.h"
#include "loader/protocol/LoaderPorts.h"

class CSerialLink;
class IMessageBoxes;

// The logic of Bootfeed's one window (dialog 102): the port scan and connection, the log with
// its keywords and the debug echo, the file choice, and the binding of the buttons and timers to
// the loader protocol. Everything runs on the user-interface thread.
//
// The log and the edits 1005, 1010 and 1012 are exchanged with the window in two steps: Take()
// copies what the window shows into the fields (so text the operator typed into the log stays
// part of it), Show() writes the fields back. Appending to a long log writes only the new text.
//
// Wiring by the Qt window: CLoaderDlg dlg(serial, timers, boxes, view, ports), where the timer host
// delivers its ticks to dlg.OnTimer and the serial link was made with writeFailureLatch = true;
// then dlg.InitDialog(). Bind 1007 → ScanPorts, 1008 → OnConnectClicked, 1000 → OnLoadFile,
// 1003 → OnUpdate, 1011 → OnReset, 1009 → OnClear. The serial link delivers received characters
// and port errors to `dlg` (its ISerialOwner).
class CLoaderDlg : public ILoaderLink,
                   public ILoaderLog,
                   public ILoaderDisplay,
                   public ITimerClient,
                   public ISerialOwner {
public:
    static constexpr int kDebugFlushTimer = 1;
    static constexpr int kDebugFlushMs = 200;
    static constexpr const char* kVersionText = "Rev:1.2.1128";
    // A transfer moves the progress once a line, faster than anyone can read; the window shows
    // it at most this often, and always its last value.
    static constexpr int kProgressRefreshTimer = 3;
    static constexpr int kProgressRefreshMs = 50;

    // Milliseconds on a monotonic clock; tests give the fake timers' own.
    using Clock = std::function<std::int64_t()>;

    CLoaderDlg(CSerialLink& serial, ITimerHost& timers, IMessageBoxes& boxes, ILoaderView& view,
               IPortChoiceView& ports, Clock clock = SteadyMilliseconds);
    static std::int64_t SteadyMilliseconds();
    ~CLoaderDlg() override;
    CLoaderDlg(const CLoaderDlg&) = delete;
    CLoaderDlg& operator=(const CLoaderDlg&) = delete;

    // Before InitDialog: the port last connected and the firmware file last chosen or sent are
    // remembered there; the file edit starts with that file and the file dialog in its folder.
    void RememberIn(ISettingsStore& store);
    // The status line of the serial link: connect, replies, disconnect and a vanished device.
    void ShowLinkStatusIn(CLinkStatus& status) { linkStatus_ = &status; }
    // Every frame and firmware line sent, and every frame received, goes to `log` while it is
    // open.
    void LogTrafficIn(CTrafficLog& log) { traffic_ = &log; }

    void InitDialog();

    void ScanPorts();
    // An adapter was plugged in or pulled, or the port map changed.
    void PortsChanged();
    void ToggleConnection();
    // The protocol's Connect around ToggleConnection; a Disconnect during a transfer asks
    // first, and the transfer then waits for the next Connect.
    void OnConnectClicked();
    // Whether the window may close now: while a transfer runs only when the operator agrees to
    // stop it, which then stops it.
    bool MayClose();
    void OnLoadFile();
    void OnUpdate();
    void OnReset();
    void OnClear();

    bool Connected() const { return port_.Connected(); }
    bool PortsFound() const { return port_.PortsFound(); }
    bool DebugOutput() const { return debugOutput_; }
    // Echoed characters waiting for the next flush.
    std::size_t DebugPending() const { return debug_.Count(); }
    const std::string& LogTextField() const { return logText_.Text(); }
    const CLoaderProtocol& Loader() const { return loader_; }
    void SetFirmwareSignatures(const FirmwareSignatures& s) { loader_.SetFirmwareSignatures(s); }

    // ILoaderLink
    bool IsOpen() const override { return port_.Connected(); }
    void SendText(std::string_view text) override;
    // ILoaderLog
    void AppendLog(const std::string& text) override;
    void ClearLog() override;
    // ILoaderDisplay
    void ShowModelName(const std::string& name) override;
    void ShowProgress(const std::string& percentText, int position) override;
    void SetProgressRange(int lower, int upper) override;
    void ShowTransferFigures(const std::string& text) override { view_.SetTransferFigures(text); }
    // ITimerClient
    void OnTimer(int id) override;
    // ISerialOwner
    void OnReceivedChar(int ch, unsigned portnr) override;
    void OnPortError(const std::string& text) override;
    void OnPortLost() override;
    void OnPortGone() override;

private:
    struct EditField {
        int id;
        std::string CLoaderDlg::*text;
    };
    static const EditField kEditFields[3];

    void Take();
    void Show();
    void EchoChar(int ch);
    void FlushDebug();
    void OnProgressRefresh();

    CSerialLink& serial_;
    ITimerHost& timers_;
    IMessageBoxes& boxes_;
    ILoaderView& view_;
    CLoaderProtocol loader_;

    // Every log box's bound holds for the text too: the box shows all of it.
    scrollback::BoundedText logText_{"\r\n"};
    std::string percentText_;
    std::string modelName_;
    std::string versionText_ = kVersionText;
    std::string filePath_;
    // The box holds logText_ up to logShown_ when logAppendOnly_: only the rest needs writing.
    std::size_t logShown_ = 0;
    bool logAppendOnly_ = false;
    int progressPosition_ = 0;
    bool progressPending_ = false;  // the fields hold progress the window does not show yet
    bool progressHeld_ = false;     // shown within the last refresh period

    CPortConnection port_;
    ISettingsStore* memory_ = nullptr;   // not owned
    CLinkStatus* linkStatus_ = nullptr;  // not owned
    CTrafficLog* traffic_ = nullptr;     // not owned
    bool debugOutput_ = false;
    DebugBuffer debug_;
    Clock clock_;
    // The flush comes kDebugFlushMs after the last echoed character. The timer is started once
    // for a burst and, when it fires early, once more for the rest: not once per character.
    std::int64_t lastEchoMs_ = 0;
    bool flushArmed_ = false;
};
