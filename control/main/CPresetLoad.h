#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/ui/TimerHost.h"
#include "control/json/PresetFile.h"
#include "control/main/PageWait.h"

class CEdidPage;
class CRoutingPage;
class IFrameSender;
class IMainDialogOps;
class IMessageBoxes;
class IUiThread;
struct DeviceState;
struct LinkState;

// Writes a preset's differences one after another through the pages' own actions, so that each
// is logged and waited for as a press of its button would be, and ends with a box that says
// which of them the device confirmed. A route or EDID write counts when the page's wait ends on
// the device's report of that very output or input with the value written, or on a "Set
// success!"; a reply about another output or input ends the wait without confirming anything.
// The name write has no answer of its own: it counts when the name read back matches.
class CPresetLoad : public ITimerClient {
public:
    static constexpr int kNameTimer = 1;
    static constexpr int kNameTimeoutMs = 8000;  // as long as a page waits for its answer

    CPresetLoad(DeviceState& device, const LinkState& links, IFrameSender& sender,
                IMainDialogOps& mainDialog, IMessageBoxes& boxes, CRoutingPage& routing,
                CEdidPage& edid, IUiThread& ui, ITimerHost& timers);
    ~CPresetLoad() override;
    CPresetLoad(const CPresetLoad&) = delete;
    CPresetLoad& operator=(const CPresetLoad&) = delete;

    bool Running() const { return preset_.has_value(); }
    // `writes` as PresetDifferences gives them: the name, if any, last.
    void Start(const Preset& preset, std::vector<PresetWrite> writes);

    // Bound to the main dialog's WhenNameShown.
    void NameShown();
    void OnTimer(int id) override;

private:
    enum class Phase { Between, Route, Edid, NameWrite, NameReadBack };

    void WriteNext();
    void WriteRoute(const PresetWrite& write);
    void WriteEdid(const PresetWrite& write);
    void WriteName();
    void WaitEnded(Phase phase, WaitEnd how);
    // Notes the current write's outcome; the next goes out once the reply or tick that ended
    // this one has been handled.
    void Settle(bool confirmed);
    void Finish();

    DeviceState& device_;
    const LinkState& links_;
    IFrameSender& sender_;
    IMainDialogOps& mainDialog_;
    IMessageBoxes& boxes_;
    CRoutingPage& routing_;
    CEdidPage& edid_;
    IUiThread& ui_;
    ITimerHost& timers_;

    std::optional<Preset> preset_;  // while a load runs
    std::vector<PresetWrite> writes_;
    std::size_t current_ = 0;
    Phase phase_ = Phase::Between;
    std::vector<std::string> unconfirmed_;
    // Posted work holds this weakly: it does nothing once the load is gone.
    std::shared_ptr<CPresetLoad*> self_ = std::make_shared<CPresetLoad*>(this);
};

// The last box of a load: "Preset loaded: all 5 settings confirmed by the device." or
// "2 of 5 settings not confirmed: output 3, input 2 EDID."
std::string PresetLoadSummary(std::size_t written, const std::vector<std::string>& unconfirmed);
