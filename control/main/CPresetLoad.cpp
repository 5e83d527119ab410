/*
 * Runs a preset load as a chain of single writes, driven by events rather than a loop. WriteNext
 * sends one write and returns; the end of a page's wait, a shown name or the timer then leads to
 * Settle, which notes the outcome and posts the next WriteNext. phase_ tells which event the
 * current write is waiting for, so events that belong to something else are ignored. When the list
 * is used up or both links are down, Finish reports the result.
 */
#include "control/main/CPresetLoad.h"

#include <algorithm>

#include "common/protocol/ProtocolCodes.h"
#include "common/protocol/RequestFrames.h"
#include "common/ui/MessageBoxes.h"
#include "common/ui/UiThread.h"
#include "control/edid/CEdidPage.h"
#include "control/main/DeviceState.h"
#include "control/main/LinkState.h"
#include "control/main/PageOperations.h"
#include "control/routing/CRoutingPage.h"

namespace {

std::string Settings(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " setting" : " settings");
}

// What the operator reads for a write that was not confirmed.
std::string Subject(const PresetWrite& write) {
    switch (write.kind) {
        case PresetWrite::Kind::Route:
            return "output " + std::to_string(write.number);
        case PresetWrite::Kind::Edid:
            return "input " + std::to_string(write.number) + " EDID";
        case PresetWrite::Kind::Name:
            break;
    }
    return "name";
}

// A name as the device means it: up to the first zero byte, without the blanks that pad it.
std::string NameText(const DeviceNameBytes& name) {
    std::string text(name.begin(), std::find(name.begin(), name.end(), 0));
    // For a name of blanks only, find_last_not_of gives npos, and npos + 1 is 0, so the whole text
    // is erased.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

}  // namespace

std::string PresetLoadSummary(std::size_t written, const std::vector<std::string>& unconfirmed) {
    if (unconfirmed.empty()) {
        // One write reads "Preset loaded: 1 setting confirmed by the device.", without "all".
        return "Preset loaded: " + std::string(written == 1 ? "" : "all ") + Settings(written) +
               " confirmed by the device.";
    }
    std::string text =
        std::to_string(unconfirmed.size()) + " of " + Settings(written) + " not confirmed: ";
    for (std::size_t i = 0; i < unconfirmed.size(); ++i) {
        text += (i == 0 ? "" : ", ") + unconfirmed[i];
    }
    return text + ".";
}

CPresetLoad::CPresetLoad(DeviceState& device, const LinkState& links, IFrameSender& sender,
                         IMainDialogOps& mainDialog, IMessageBoxes& boxes, CRoutingPage& routing,
                         CEdidPage& edid, IUiThread& ui, ITimerHost& timers)
    : device_(device),
      links_(links),
      sender_(sender),
      mainDialog_(mainDialog),
      boxes_(boxes),
      routing_(routing),
      edid_(edid),
      ui_(ui),
      timers_(timers) {
    // The listeners capture this, so the destructor has to take them out of the pages' waits
    // again.
    routing_.Wait().SetListener([this](WaitEnd how) { WaitEnded(Phase::Route, how); });
    edid_.Wait().SetListener([this](WaitEnd how) { WaitEnded(Phase::Edid, how); });
}

CPresetLoad::~CPresetLoad() {
    routing_.Wait().SetListener({});
    edid_.Wait().SetListener({});
}

void CPresetLoad::Start(const Preset& preset, std::vector<PresetWrite> writes) {
    preset_ = preset;
    writes_ = std::move(writes);
    current_ = 0;
    unconfirmed_.clear();
    WriteNext();
}

void CPresetLoad::WriteNext() {
    if (current_ == writes_.size()) {
        Finish();
        return;
    }
    // Checked before every write, since a link can drop between two of them.
    if (links_.serialOpen == 0 && links_.networkOn == 0) {
        // The link went while the load ran: what is left is not even sent.
        for (; current_ < writes_.size(); ++current_) {
            unconfirmed_.push_back(Subject(writes_[current_]));
        }
        Finish();
        return;
    }
    const PresetWrite& write = writes_[current_];
    switch (write.kind) {
        case PresetWrite::Kind::Route:
            WriteRoute(write);
            break;
        case PresetWrite::Kind::Edid:
            WriteEdid(write);
            break;
        case PresetWrite::Kind::Name:
            WriteName();
            break;
    }
}

void CPresetLoad::WriteRoute(const PresetWrite& write) {
    // Set before the press, because WaitEnded accepts an end only when its phase matches.
    phase_ = Phase::Route;
    // The preset holds inputs from 0 and the grid counts from 1: a stored 2 for output 3 is
    // routing[2] and presses input 3.
    routing_.PressGridButton(write.number,
                             preset_->routing[static_cast<std::size_t>(write.number - 1)] + 1);
    // No wait after the press means no answer will come to settle this write, so it is settled
    // here as unconfirmed.
    if (!routing_.Wait().Waiting()) {
        Settle(false);
    }
}

void CPresetLoad::WriteEdid(const PresetWrite& write) {
    phase_ = Phase::Edid;
    const InputEdidSetting& setting = preset_->edid[static_cast<std::size_t>(write.number - 1)];
    edid_.ChooseSetting(write.number, setting);
    edid_.ApplyInput(write.number);
    // As for a route: without a wait, nothing else would move the load on.
    if (!edid_.Wait().Waiting()) {
        Settle(false);
    }
}

void CPresetLoad::WriteName() {
    phase_ = Phase::NameWrite;
    // Stored first, because both the frame and ShowDeviceName take the name from device_.
    device_.deviceName = preset_->name;
    sender_.SendFrame(BuildRequest<RequestKind::NameWrite>(code::kDeviceName, device_.deviceName));
    // This can call back into NameShown. The phase is still NameWrite, so that call is ignored;
    // under NameReadBack the name would be compared with itself and count as confirmed.
    mainDialog_.ShowDeviceName();  // the name written, until the device reports its own
    // The device does not answer a name write; what it reads back tells.
    phase_ = Phase::NameReadBack;
    // A false result means no link took the request, so no reply is worth waiting for.
    if (!sender_.SendFrame(BuildRequest<RequestKind::Read>(code::kDeviceName))) {
        Settle(false);
        return;
    }
    timers_.StartTimer(kNameTimer, kNameTimeoutMs);
}

void CPresetLoad::WaitEnded(Phase phase, WaitEnd how) {
    if (phase_ != phase) {
        return;  // the operator's own press, or a wait this load did not start
    }
    // Safe to index: a Route or Edid phase is set only while a write is current, and Settle leaves
    // it before moving on.
    const PresetWrite& write = writes_[current_];
    const auto index = static_cast<std::size_t>(write.number - 1);
    bool confirmed = false;
    if (how == WaitEnd::Answered && phase == Phase::Route) {
        // A report of this output decides; without one, a "Set success!" does.
        confirmed = routing_.RouteReported(write.number)
                        ? device_.routing[index] == preset_->routing[index]
                        : routing_.Wait().SetSucceeded();
    } else if (how == WaitEnd::Answered) {
        // Both mode and options must match; a report with the right mode but other options does
        // not confirm the write.
        const InputEdidSetting& reported = device_.edid[index];
        const InputEdidSetting& wanted = preset_->edid[index];
        confirmed = edid_.SettingReported(write.number)
                        ? reported.mode == wanted.mode && reported.options == wanted.options
                        : edid_.Wait().SetSucceeded();
    }
    Settle(confirmed);
}

void CPresetLoad::NameShown() {
    if (phase_ != Phase::NameReadBack) {
        return;
    }
    timers_.StopTimer(kNameTimer);
    // Compared without padding, so "Hall" followed by twelve spaces matches "Hall" followed by
    // zero bytes.
    Settle(NameText(device_.deviceName) == NameText(preset_->name));
}

void CPresetLoad::OnTimer(int id) {
    // Stopped at its first tick, so the timeout fires once for each name write.
    timers_.StopTimer(id);
    if (id == kNameTimer && phase_ == Phase::NameReadBack) {
        Settle(false);
    }
}

void CPresetLoad::Settle(bool confirmed) {
    if (!confirmed) {
        unconfirmed_.push_back(Subject(writes_[current_]));
    }
    ++current_;
    // From here until the next write starts, late answers and ticks find no matching phase and
    // cannot settle a write twice.
    phase_ = Phase::Between;
    ui_.Post([self = std::weak_ptr<CPresetLoad*>(self_)] {
        if (const auto load = self.lock()) {
            (*load)->WriteNext();
        }
    });
}

void CPresetLoad::Finish() {
    // The count is taken before the list is cleared. The preset is dropped before the box opens,
    // so Running() is already false while the operator reads it.
    const std::size_t written = writes_.size();
    preset_.reset();
    writes_.clear();
    boxes_.ShowMessage(PresetLoadSummary(written, unconfirmed_));
}
