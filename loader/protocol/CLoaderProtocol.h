#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/firmware/FirmwareImage.h"
#include "common/firmware/TransferFigures.h"
#include "common/protocol/FrameParser.h"
#include "common/ui/MessageBoxes.h"
#include "common/ui/TimerHost.h"
#include "loader/protocol/LoaderPorts.h"

// The loader's conversation with the device: model identification by polling, the handshake
// answer, the device-driven firmware transfer with its silence watchdog, and the restart.
// Everything runs on the user-interface thread.
//
// Wiring in the dialog (CLoaderDlg):
// - The dialog implements ILoaderLink over its CSerialLink (IsOpen: connected), ILoaderLog
//   (AppendLog, emptying the log) and ILoaderDisplay, and owns the ITimerHost whose ticks it
//   receives. Its OnTimer passes ids kWatchdogTimer and kModelPollTimer to OnTimer here and
//   handles the debug flush (id 1) itself.
// - "Connect" (1008) calls Connect([&] { ToggleConnection(); }): the model is reset before the
//   link is opened or closed and polling follows the link's new state.
// - The received-character handler calls FeedChar(ch) first and then adds the character to the
//   debug echo, so the echo shows every character, whether or not it completed a frame.
// - "Update" (1003) calls StartUpdate(text of edit 1001); "Reset" (1011) calls Restart() after
//   the dialog has taken its fields.
class CLoaderProtocol : public ITimerClient {
public:
    static constexpr int kWatchdogTimer = 0;
    static constexpr int kModelPollTimer = 2;
    static constexpr int kTickMs = 1000;

    struct ModelState {
        int modelCode = 0;
        std::string modelName;
        std::uint32_t lineLimit = 1;
        bool rawFillers = false;
        std::uint16_t pollCount = 0;
    };

    struct UpdateTransfer {
        bool running = false;
        std::uint32_t currentLine = 0;
        std::uint32_t nextLine = 0;
        std::uint32_t requestedLine = 0;
        std::int32_t seconds = 0;
        std::uint16_t idleTicks = 0;
        std::int32_t shownLine = 1;
        // Set at program start only, never by a transfer start.
        std::int32_t lastShownSequential = 4095;
        std::int32_t lastShownByNumber = 4095;
    };

    CLoaderProtocol(ILoaderLink& link, ILoaderLog& log, ILoaderDisplay& display, ITimerHost& timers,
                    IMessageBoxes& boxes);

    void Connect(const std::function<void()>& toggleConnection);
    void StartUpdate(const std::string& path);
    // The operator ends a running transfer: back to Idle with "Update FW Fail!". Nothing while
    // no transfer runs.
    void StopUpdate();
    void Restart();

    // One received character; a complete frame is dispatched at once.
    void FeedChar(int ch);
    void HandleLineRequest(int kind);
    void ShowProgress();

    void OnTimer(int id) override;
    void WatchdogTick();
    void ModelPollTick();

    const ModelState& Model() const { return model_; }
    const UpdateTransfer& Transfer() const { return transfer_; }
    const FirmwareImage& Image() const { return image_; }
    // The signatures that a firmware file must carry (the built-in ones until this is called).
    void SetFirmwareSignatures(const FirmwareSignatures& s) { image_.SetSignatures(s); }

private:
    void Dispatch(const ReplyBuffer& reply);
    void OnModelReply(int code, int fillerFlag);
    void AnswerChallenge(const ReplyBuffer& reply);
    void ShowModel();
    void LogTime();
    // The transfer's totals beside the percentage.
    void ShowSummary();
    void EndTransfer();

    // False, after the "Device is disconnected!" box, when the link is closed.
    bool Send(std::string_view text);
    // Sends line `currentLine` for a kind-2 or kind-5 request and moves the display on.
    void SendCurrentLine(std::int32_t& lastShown, bool retypeFiller);

    ILoaderLink& link_;
    ILoaderLog& log_;
    ILoaderDisplay& display_;
    ITimerHost& timers_;
    IMessageBoxes& boxes_;

    FrameParser parser_;
    FirmwareImage image_;
    ModelState model_;
    UpdateTransfer transfer_;
    std::string percentText_;
    TransferFigures figures_{16};  // the watchdog fails on the 16th silent second
};
