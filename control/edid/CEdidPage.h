#pragma once

#include <array>
#include <string>

#include "common/ui/TimerHost.h"
#include "control/edid/EdidView.h"
#include "control/main/PageOperations.h"
#include "control/main/PageWait.h"

struct DeviceState;
struct InputEdidSetting;

// The "EDID Config" page: edits each input's EDID record in the device mirror, reads it from and
// applies it to the device, and keeps one wait state for the whole page. Inputs are 1-8.
class CEdidPage : public IEdidPageOps, public ITimerClient {
public:
    static constexpr int kReplyTimer = 1;
    static constexpr int kReplyTimeoutMs = 8000;
    static constexpr int kReleaseTimer = 2;
    static constexpr int kReleaseDelayMs = 3000;

    CEdidPage(PageContext& context, ITimerHost& timers, IEdidView& view);

    void InitPage();

    // What the dispatcher calls.
    void ShowInputSetting(int input) override;
    void EndWait() override;
    void NoteSetSuccess() override { wait_.NoteSetSuccess(); }
    void StartReleaseTimer() override;
    void SetStatusText(const std::string& text) override;

    // The operator's edits: they change only the mirror, until Apply.
    void ChooseMode(int input, int item);
    void SetOption(int input, int mask, bool on);
    void ChooseAudio(int input, int mask);
    // A whole setting chosen as the controls would choose it: mode, option boxes, audio layout.
    void ChooseSetting(int input, const InputEdidSetting& setting);

    void ReadInput(int input);
    void ApplyInput(int input);
    void StartWait();

    void OnTimer(int id) override;

    // The wait for the device, for commands that apply through the page and follow the answers.
    PageWait& Wait() { return wait_; }
    // Whether input N's record holds what the device last reported, unedited since.
    bool SettingReported(int input) const { return reported_[input - 1]; }

private:
    void ReleaseButtons();
    // The option controls of one input from its record: audio choice, boxes, visibility.
    void ShowOptions(int input);

    DeviceState& device_;
    IFrameSender& sender_;
    ITimerHost& timers_;
    IEdidView& view_;
    std::array<bool, 8> reported_{};
    PageWait wait_;
};
