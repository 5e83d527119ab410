#pragma once

#include <array>
#include <string>

#include "common/ui/TimerHost.h"
#include "control/main/PageOperations.h"
#include "control/main/PageWait.h"
#include "control/routing/RoutingView.h"

struct DeviceState;
struct LinkState;

// The "Port Set" page: routes inputs to outputs, waits for the device's acknowledgement and shows
// the routing the device reports. Inputs are 0-7 in the mirror and on the wire, 1-8 for the
// operator; outputs are 1-8.
class CRoutingPage : public IRoutingPageOps, public ITimerClient {
public:
    static constexpr int kAckTimer = 1;
    static constexpr int kAckTimeoutMs = 8000;
    static constexpr int kReleaseTimer = 2;
    static constexpr int kReleaseDelayMs = 1000;

    CRoutingPage(PageContext& context, ITimerHost& timers, IRoutingView& view);

    void InitPage();

    // What the dispatcher calls.
    void ShowRoute(int output) override;
    void ShowAllRoutes() override;
    void EndWait() override;
    void NoteSetSuccess() override { wait_.NoteSetSuccess(); }
    void StartReleaseTimer() override;
    void AppendLog(const std::string& text) override;

    // The operator's actions: a button of the grid (output 1-8, input 1-8), a button of the
    // "Output All" row, "Status" and "Clear".
    void PressGridButton(int output, int input);
    void PressAllButton(int input);
    void RequestRouting();
    void ClearLog();

    void SetRoute(int output, int input);
    void SetAllRoutes(int input);
    void DisableRow(int row);
    void StartWait();

    void OnTimer(int id) override;

    // The wait for the device, for commands that route through the grid and follow the answers.
    PageWait& Wait() { return wait_; }
    // Whether output N's label shows what the device reported, rather than an unanswered choice.
    bool RouteReported(int output) const { return confirmed_[output - 1]; }

private:
    bool LinkOpen() const;
    void ReleaseButtons();
    void DrawRoute(int output, bool confirmed);
    void DrawAllOutputsLabel();

    DeviceState& device_;
    LinkState& links_;
    IFrameSender& sender_;
    ITimerHost& timers_;
    IRoutingView& view_;
    std::array<bool, 8> confirmed_{};  // the label of output N-1 shows what the device reported
    int allOutputsInput_ = 0;          // what the "Output All" label shows, 0-based
    PageWait wait_;
};
