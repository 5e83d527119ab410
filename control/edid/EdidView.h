#pragma once

#include <string>

// What the EDID page's logic changes on screen. Inputs are numbered 1-8; option boxes and audio
// choices are named by their bit mask (EdidControls.h).
class IEdidView {
public:
    virtual ~IEdidView() = default;
    // Item of the input's mode list; -1 leaves the list without a selection.
    virtual void SelectMode(int input, int item) = 0;
    virtual void SetOptionBox(int input, int mask, bool checked) = 0;
    virtual void SelectAudio(int input, int mask) = 0;
    // The option boxes and audio buttons of one input, shown only for the fixed modes.
    virtual void SetOptionsVisible(int input, bool visible) = 0;
    virtual void SetReadEnabled(int input, bool enabled) = 0;
    virtual void SetApplyEnabled(int input, bool enabled) = 0;
    virtual void SetStatusText(const std::string& text) = 0;
};
