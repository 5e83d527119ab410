/*
 * Carries edits into the device mirror, builds read and write requests from it, and redraws an
 * input's controls from its record. A request that goes out disables buttons and starts the reply
 * timer; EndWait or that timer's tick enables them again. The inputs share one wait and one pair
 * of timers, so ending the wait releases the buttons of all of them.
 */
#include "control/edid/CEdidPage.h"

#include "common/protocol/ProtocolCodes.h"
#include "common/protocol/RequestFrames.h"
#include "control/edid/EdidControls.h"
#include "control/main/DeviceState.h"

CEdidPage::CEdidPage(PageContext& context, ITimerHost& timers, IEdidView& view)
    : device_(context.device), sender_(context.sender), timers_(timers), view_(view) {}

void CEdidPage::InitPage() {
    // Only the lists change: the records keep mode 0 until the operator or the device sets one.
    for (int input = 1; input <= kEdidInputCount; ++input) {
        view_.SelectMode(input, kInitialModeItem);
    }
}

void CEdidPage::ShowInputSetting(int input) {
    const int mode = device_.edid[input - 1].mode;
    // A mode outside the list, such as 12 with items 0 to 11, shows no selection (-1), while the
    // record keeps the value.
    const bool listed = mode >= 0 && mode < static_cast<int>(kEdidModeTexts.size());
    view_.SelectMode(input, listed ? mode : -1);
    ShowOptions(input);
    reported_[input - 1] = true;
}

void CEdidPage::ShowOptions(int input) {
    const auto& setting = device_.edid[input - 1];
    // A device may report several audio bits; the narrowest layout wins. None leaves the choice.
    for (const int audio : {kAudio20, kAudio51, kAudio71}) {
        if ((setting.options & audio) != 0) {
            view_.SelectAudio(input, audio);
            break;
        }
    }
    for (const auto& box : kEdidOptionBoxes) {
        view_.SetOptionBox(input, box.mask, (setting.options & box.mask) != 0);
    }
    view_.SetOptionsVisible(input, setting.mode >= 0 && setting.mode <= kLastFixedMode);
}

void CEdidPage::EndWait() {
    ReleaseButtons();
    wait_.End(WaitEnd::Answered);
}

void CEdidPage::ReleaseButtons() {
    for (int input = 1; input <= kEdidInputCount; ++input) {
        view_.SetReadEnabled(input, true);
        view_.SetApplyEnabled(input, true);
    }
    // Both timers stop here: a release timer left running would end the next wait as answered too
    // early.
    timers_.StopTimer(kReplyTimer);
    timers_.StopTimer(kReleaseTimer);
}

void CEdidPage::StartReleaseTimer() {
    timers_.StartTimer(kReleaseTimer, kReleaseDelayMs);
}

void CEdidPage::SetStatusText(const std::string& text) {
    view_.SetStatusText(text);
}

void CEdidPage::ChooseMode(int input, int item) {
    device_.edid[input - 1].mode = item;
    reported_[input - 1] = false;
    ShowOptions(input);
}

void CEdidPage::SetOption(int input, int mask, bool on) {
    auto& options = device_.edid[input - 1].options;
    options = on ? (options | mask) : (options & ~mask);
    reported_[input - 1] = false;
}

void CEdidPage::ChooseAudio(int input, int mask) {
    auto& options = device_.edid[input - 1].options;
    // Clears the whole audio group before setting one layout: options 0x8a with mask 0x02 become
    // 0x80, then 0x82, so the HDR bit survives.
    options = (options & ~kAudioBits) | mask;
    reported_[input - 1] = false;
}

void CEdidPage::ChooseSetting(int input, const InputEdidSetting& setting) {
    ChooseMode(input, setting.mode);
    for (const auto& box : kEdidOptionBoxes) {
        // Each box is written whether on or off, so bits left from the earlier setting are
        // cleared.
        SetOption(input, box.mask, (setting.options & box.mask) != 0);
    }
    ChooseAudio(input, setting.options & kAudioBits);
}

void CEdidPage::ReadInput(int input) {
    // A refused send leaves the buttons, the timers and a wait in progress as they were; only the
    // status text changes.
    if (!sender_.SendFrame(BuildRequest<RequestKind::Read>(code::EdidCodeOfInput(input)))) {
        SetStatusText("Device is not connected!");
        return;
    }
    view_.SetReadEnabled(input, false);
    StartWait();
}

void CEdidPage::ApplyInput(int input) {
    const auto& setting = device_.edid[input - 1];
    // The record's options go into the request even for a copy mode, whose option controls are
    // hidden.
    if (!sender_.SendFrame(BuildRequest<RequestKind::EdidWrite>(code::EdidCodeOfInput(input),
                                                                setting.mode, setting.options))) {
        SetStatusText("Device is not connected!");
        return;
    }
    for (int each = 1; each <= kEdidInputCount; ++each) {
        view_.SetApplyEnabled(each, false);
    }
    StartWait();
}

void CEdidPage::StartWait() {
    // Starting a running timer restarts it, so a second request during a wait gets the full 8000
    // ms again.
    timers_.StartTimer(kReplyTimer, kReplyTimeoutMs);
    wait_.Start();
    SetStatusText("Waiting...");
}

void CEdidPage::OnTimer(int id) {
    if (id == kReplyTimer) {
        ReleaseButtons();
        SetStatusText("Set Fail! Waiting time out!");
        wait_.End(WaitEnd::TimedOut);
    } else if (id == kReleaseTimer) {
        EndWait();
    }
}
