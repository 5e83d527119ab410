/*
 * Turns the operator's presses into routing frames and keeps the labels in step with the mirror in
 * device_.routing. A press writes the mirror, draws the label unconfirmed, sends the frame, then
 * disables its row and starts the wait if a link is open. ShowRoute later redraws from the mirror
 * as confirmed. The wait ends through EndWait, directly or by the release timer, or through the
 * acknowledgement time-out; all of these enable every row again.
 */
#include "control/routing/CRoutingPage.h"

#include "common/protocol/RequestFrames.h"
#include "control/main/DeviceState.h"
#include "control/main/LinkState.h"
#include "control/routing/RoutingGrid.h"

namespace {

// Reads and sets the routing of every output at once.
constexpr std::uint8_t kAllOutputsCode = RoutingRowOf(kAllOutputsRow).commandByte;

std::string InputNumber(int input) {
    return std::to_string(input + 1);
}

}  // namespace

CRoutingPage::CRoutingPage(PageContext& context, ITimerHost& timers, IRoutingView& view)
    : device_(context.device),
      links_(context.links),
      sender_(context.sender),
      timers_(timers),
      view_(view) {}

// Nothing is confirmed before the first read.
void CRoutingPage::InitPage() {
    // Draws whatever the mirror holds at this moment, as unconfirmed. The "Output All" row gets no
    // text here, only its muted look.
    for (int output = 1; output <= kOutputCount; ++output) {
        DrawRoute(output, false);
    }
}

// What the dispatcher calls after a routing reply: the label now shows the device's word.
void CRoutingPage::ShowRoute(int output) {
    // The mirror must already hold the reported value when this is called. An index of 8, for
    // example, gives an empty label that stays unconfirmed.
    const int input = device_.routing[output - 1];
    DrawRoute(output, input >= 0 && input < kInputCount);
}

void CRoutingPage::DrawRoute(int output, bool confirmed) {
    const int input = device_.routing[output - 1];
    // A reported index that names no input leaves the label empty rather than claiming a route.
    const bool known = input >= 0 && input < kInputCount;
    view_.SetRouteLabel(output, known ? InputNumber(input) : std::string());
    // Stored before DrawAllOutputsLabel runs, because that method reads confirmed_ for all
    // outputs.
    confirmed_[output - 1] = confirmed;
    view_.SetRouteConfirmed(output, confirmed);
    DrawAllOutputsLabel();
}

// The "Output All" label is confirmed once every output is confirmed on the input it shows.
void CRoutingPage::DrawAllOutputsLabel() {
    // Recomputed from scratch after each output is drawn: with seven outputs confirmed on input 3
    // and the eighth unanswered, the row stays muted if it shows 3.
    bool confirmed = true;
    for (int output = 1; output <= kOutputCount; ++output) {
        confirmed =
            confirmed && confirmed_[output - 1] && device_.routing[output - 1] == allOutputsInput_;
    }
    view_.SetRouteConfirmed(kAllOutputsRow, confirmed);
}

void CRoutingPage::ShowAllRoutes() {
    for (int output = 1; output <= kOutputCount; ++output) {
        ShowRoute(output);
    }
}

void CRoutingPage::EndWait() {
    ReleaseButtons();
    wait_.End(WaitEnd::Answered);
}

// All rows share one wait, so all of them are released together, whichever was pressed. Stopping
// both timers keeps a late time-out from reporting a failure after the wait has ended.
void CRoutingPage::ReleaseButtons() {
    for (int row = 1; row <= kAllOutputsRow; ++row) {
        view_.SetRowEnabled(row, true);
    }
    view_.SetStatusEnabled(true);
    timers_.StopTimer(kAckTimer);
    timers_.StopTimer(kReleaseTimer);
}

// The buttons stay disabled for another 1000 ms; OnTimer then ends the wait as answered.
void CRoutingPage::StartReleaseTimer() {
    timers_.StartTimer(kReleaseTimer, kReleaseDelayMs);
}

void CRoutingPage::AppendLog(const std::string& text) {
    view_.AppendLogLine(text);
}

// The operator's input 3 becomes 2 in the mirror and in the frame. Without a link the label still
// changes, but stays unconfirmed and no wait starts.
void CRoutingPage::PressGridButton(int output, int input) {
    SetRoute(output, input - 1);
    if (!LinkOpen()) {
        AppendLog("Device is not connected!");
        return;
    }
    AppendLog("Set Input " + std::to_string(input) + " to Output " + std::to_string(output) + "!");
    DisableRow(output);
    StartWait();
}

void CRoutingPage::PressAllButton(int input) {
    SetAllRoutes(input - 1);
    // Replies never touch this label: it shows the operator's last choice for all outputs.
    view_.SetRouteLabel(kAllOutputsRow, std::to_string(input));
    // SetAllRoutes drew the outputs against the previous choice, so the row is judged again once
    // the new one is stored.
    allOutputsInput_ = input - 1;
    DrawAllOutputsLabel();
    if (!LinkOpen()) {
        AppendLog("Device is not connected!");
        return;
    }
    AppendLog("Set Input " + std::to_string(input) + " to All HDMI Output!");
    DisableRow(kAllOutputsRow);
    StartWait();
}

void CRoutingPage::RequestRouting() {
    if (!LinkOpen()) {
        AppendLog("Device is not connected!");
        return;
    }
    // Only "Status" is disabled for a read; the grid rows stay usable.
    view_.SetStatusEnabled(false);
    StartWait();
    sender_.SendFrame(BuildRequest<RequestKind::Read>(kAllOutputsCode));
}

void CRoutingPage::ClearLog() {
    view_.ClearLog();
}

// The mirror is written first because DrawRoute takes the label text from it.
void CRoutingPage::SetRoute(int output, int input) {
    device_.routing[output - 1] = input;
    DrawRoute(output, false);
    sender_.SendFrame(BuildRequest<RequestKind::RouteOne>(RoutingRowOf(output).commandByte, input));
}

// The frame carries one input for each of the eight outputs, here the same one eight times. The
// mirror is filled even when sending fails.
void CRoutingPage::SetAllRoutes(int input) {
    if (!sender_.SendFrame(BuildRequest<RequestKind::RouteAll>(
            kAllOutputsCode, input, input, input, input, input, input, input, input))) {
        AppendLog("Device is not connected!");
    }
    device_.routing.fill(input);
    for (int output = 1; output <= kOutputCount; ++output) {
        DrawRoute(output, false);
    }
}

void CRoutingPage::DisableRow(int row) {
    view_.SetRowEnabled(row, false);
}

// Checks the link itself, so that no time-out is started for an answer that cannot come.
void CRoutingPage::StartWait() {
    if (!LinkOpen()) {
        return;
    }
    timers_.StartTimer(kAckTimer, kAckTimeoutMs);
    wait_.Start();
    AppendLog("Waiting...");
}

void CRoutingPage::OnTimer(int id) {
    // The labels are not touched, so a route that was never answered remains shown as unconfirmed.
    if (id == kAckTimer) {
        ReleaseButtons();
        AppendLog("Set Fail! Waiting time out!");
        wait_.End(WaitEnd::TimedOut);
    } else if (id == kReleaseTimer) {
        EndWait();
    }
}

bool CRoutingPage::LinkOpen() const {
    return links_.serialOpen != 0 || links_.networkOn != 0;
}
