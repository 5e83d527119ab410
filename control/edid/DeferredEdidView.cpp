/*
 * Stands in for the page's controls: while controls_ is null each setter stores its value, and
 * afterwards it passes the call straight on. Only the latest value of each property is kept, not
 * the sequence of calls. ShowKeptIn replays the stored values input by input, with the status text
 * last.
 */
#include "control/edid/DeferredEdidView.h"

void DeferredEdidView::SelectMode(int input, int item) {
    if (controls_ != nullptr) {
        controls_->SelectMode(input, item);
        return;
    }
    // -1, no selection, is kept as a value like any item, so a list cleared before the controls
    // exist is cleared in them too.
    At(input).modeItem = item;
}

void DeferredEdidView::SetOptionBox(int input, int mask, bool checked) {
    if (controls_ != nullptr) {
        controls_->SetOptionBox(input, mask, checked);
        return;
    }
    // Each mask has its own entry: a later call for the same box overwrites the earlier one, and a
    // box that was not set has none.
    At(input).boxes[mask] = checked;
}

void DeferredEdidView::SelectAudio(int input, int mask) {
    if (controls_ != nullptr) {
        controls_->SelectAudio(input, mask);
        return;
    }
    At(input).audio = mask;
}

void DeferredEdidView::SetOptionsVisible(int input, bool visible) {
    if (controls_ != nullptr) {
        controls_->SetOptionsVisible(input, visible);
        return;
    }
    At(input).optionsVisible = visible;
}

void DeferredEdidView::SetReadEnabled(int input, bool enabled) {
    if (controls_ != nullptr) {
        controls_->SetReadEnabled(input, enabled);
        return;
    }
    At(input).readEnabled = enabled;
}

void DeferredEdidView::SetApplyEnabled(int input, bool enabled) {
    if (controls_ != nullptr) {
        controls_->SetApplyEnabled(input, enabled);
        return;
    }
    At(input).applyEnabled = enabled;
}

void DeferredEdidView::SetStatusText(const std::string& text) {
    if (controls_ != nullptr) {
        controls_->SetStatusText(text);
        return;
    }
    status_ = text;
}

void DeferredEdidView::ShowKeptIn(IEdidView& controls) {
    for (int input = 1; input <= static_cast<int>(inputs_.size()); ++input) {
        const Input& kept = At(input);
        ShowIfKept(kept.modeItem, [&](int item) { controls.SelectMode(input, item); });
        // The map runs in ascending mask order, so HDR (0x80) comes last here although it stands
        // first on the page.
        for (const auto& [mask, checked] : kept.boxes) {
            controls.SetOptionBox(input, mask, checked);
        }
        ShowIfKept(kept.audio, [&](int mask) { controls.SelectAudio(input, mask); });
        ShowIfKept(kept.optionsVisible, [&](bool on) { controls.SetOptionsVisible(input, on); });
        ShowIfKept(kept.readEnabled, [&](bool on) { controls.SetReadEnabled(input, on); });
        ShowIfKept(kept.applyEnabled, [&](bool on) { controls.SetApplyEnabled(input, on); });
    }
    ShowIfKept(status_, [&](const std::string& text) { controls.SetStatusText(text); });
}
