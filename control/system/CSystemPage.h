#pragma once

#include <string>

#include "common/ui/TimerHost.h"
#include "control/main/PageOperations.h"
#include "control/system/SystemView.h"
#include "control/system/UploadTransfer.h"

// The "System Config" page: restart, defaults, power, the debug mode group that a keyword in the
// command box reveals, and the firmware upload. It sends and never waits for an answer.
//
// The command text and the debug selection are the page's own: it takes them from the controls
// only when an Apply is pressed, and redraws the controls from them after every command, so a
// radio click or typed text that no Apply has taken is undone then.
class CSystemPage : public ISystemPageOps, public ITimerClient {
public:
    // The page's questions, which lumarixctl asks too when it goes through the service.
    static constexpr const char* kResetQuestion = "System will restart,are you sure?";
    static constexpr const char* kDefaultsQuestion =
        "System will set default setting,are you sure?";

    CSystemPage(PageContext& context, ITimerHost& timers, ISystemView& view);

    void OnReset();
    void OnDefault();
    void OnPowerOn();
    void OnPowerOff();
    void OnDebugGet();
    void OnDebugApply();
    void OnCommandApply();
    void OnLoadFile();
    void OnUpdataFw();

    // On the wire 0 is debug on and 1 debug off; any other value selects neither.
    void SetDebugState(int value) override;
    void StartUpload() override;
    void HandleUploadRequest(int kind) override;
    void OnTimer(int id) override;

private:
    void AskThenSend(const std::string& question, const std::string& frame);
    void NoticeThenSend(const std::string& notice, const std::string& frame);
    bool Send(const std::string& frame);
    void Take();
    void Redraw();

    PageContext& context_;
    ISystemView& view_;
    std::string commandText_;
    int debugSelection_ = -1;
    UploadTransfer upload_;
};
