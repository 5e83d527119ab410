#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/ui/MessageBoxes.h"
#include "common/ui/TimerHost.h"
#include "headless/campaign/Rollout.h"
#include "loader/protocol/CLoaderProtocol.h"

// The loader port of one unit as a campaign drives it.
class IUnitPort {
public:
    virtual ~IUnitPort() = default;
    // Opens the port and starts taking in what the unit sends; false with the reason.
    virtual bool Open(std::string& error) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    virtual void Send(std::string_view text) = 0;
};

// One unit's firmware update, Bootfeed's transfer step for step: wait for the unit's loader to
// report its model (up to the model wait), check the model against the file, send the file as
// the unit asks for its lines, and end on the unit's word or its silence. A model that does not
// take the file skips the unit without sending it anything. The port is released on every end.
// Runs on one thread with the other units' transfers; each has its own loader protocol.
class UnitFlash : ILoaderLink, ILoaderLog, ILoaderDisplay, ITimerClient, IMessageBoxes {
public:
    enum class Phase { Idle, WaitingForModel, Transferring, Ended };
    using TimerFactory = std::function<std::unique_ptr<ITimerHost>(ITimerClient&)>;

    UnitFlash(IUnitPort& port, const TimerFactory& makeTimers,
              const FirmwareSignatures& signatures);
    ~UnitFlash() override;

    // Opens the port and starts polling for the model; `changed` runs after every change of
    // phase or progress (and once the unit ended).
    void Start(std::string file, int modelWaitSeconds, std::function<void()> changed);
    // What the unit sent; the binding hands over every received character.
    void FeedChar(int ch);
    // The port failed (the adapter was pulled): the unit fails with the driver's text.
    void PortFailed(const std::string& text);
    // Ends a unit that has not ended (Ctrl-C), with `text` as its failure.
    void Abort(const std::string& text);

    Phase CurrentPhase() const { return phase_; }
    UnitResult Result() const { return result_; }
    const std::string& Text() const { return text_; }  // failure or skip reason; empty for ok
    int ModelCode() const { return protocol_.Model().modelCode; }
    const std::string& ModelName() const { return modelName_; }
    std::uint32_t LineCount() const { return protocol_.Image().LineCount(); }
    std::uint32_t ShownLine() const { return line_; }
    int Seconds() const { return protocol_.Transfer().seconds; }
    std::uint32_t LinesSent() const { return linesSent_; }  // each line once, as the unit took it
    std::uint32_t Resends() const { return resends_; }

private:
    // ILoaderLink
    bool IsOpen() const override { return port_.IsOpen(); }
    void SendText(std::string_view text) override;
    // ILoaderLog
    void AppendLog(const std::string& text) override;
    void ClearLog() override {}
    // ILoaderDisplay
    void ShowModelName(const std::string& name) override;
    void ShowProgress(const std::string& percentText, int position) override;
    void SetProgressRange(int, int) override {}
    // ITimerClient
    void OnTimer(int id) override;
    // IMessageBoxes: the loader's one box is "Device is disconnected!".
    void ShowMessage(const std::string& text, const std::string& detail = {}) override;
    bool AskYesNo(const std::string&) override { return false; }
    bool AskYesNoDefaultNo(const std::string&) override { return false; }
    void ShowErrorBox(const std::string&, const std::string& text) override { ShowMessage(text); }
    std::optional<std::string> ChooseFileToOpen(const FileOpenRequest&) override { return {}; }
    std::optional<std::string> ChooseFileToSave(const FileOpenRequest&) override { return {}; }

    // After a reply or a tick: starts the transfer once a model came, ends on a wait too long.
    void Step();
    void End(UnitResult result, std::string text);

    IUnitPort& port_;
    std::unique_ptr<ITimerHost> timers_;
    CLoaderProtocol protocol_;
    std::function<void()> changed_ = [] {};
    std::string file_;
    int modelWaitSeconds_ = 0;
    int waitedSeconds_ = 0;
    bool modelReported_ = false;
    Phase phase_ = Phase::Idle;
    UnitResult result_ = UnitResult::Pending;
    std::string text_;
    std::string modelName_;
    std::uint32_t line_ = 0;
    std::uint32_t linesSent_ = 0;
    std::uint32_t resends_ = 0;
    bool lastSentLine_ = false;
};
