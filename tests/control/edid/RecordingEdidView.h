/*
 * Stands in for the EDID page's window: setter calls from the page end up as plain values that
 * tests read back. State is kept per input in InputView, apart from the status line, whose texts
 * are collected in order. The defaults describe a page before any call, with nothing selected and
 * everything visible and enabled.
 */
#pragma once

#include <array>
#include <string>
#include <vector>

#include "control/edid/EdidView.h"

// The EDID page's controls as plain values, per input.
struct InputView {
    int modeItem = -1;
    int options = 0;  // the boxes, as bits
    int audio = 0;    // the selected audio button's mask, 0 for none
    bool optionsVisible = true;
    bool readEnabled = true;
    bool applyEnabled = true;

    bool operator==(const InputView&) const = default;
};

class RecordingEdidView : public IEdidView {
public:
    void SelectMode(int input, int item) override { At(input).modeItem = item; }
    void SetOptionBox(int input, int mask, bool checked) override {
        auto& options = At(input).options;
        // Changes only the bits in mask, so the boxes add up to one options value.
        options = checked ? (options | mask) : (options & ~mask);
    }
    void SelectAudio(int input, int mask) override { At(input).audio = mask; }
    void SetOptionsVisible(int input, bool visible) override { At(input).optionsVisible = visible; }
    void SetReadEnabled(int input, bool enabled) override { At(input).readEnabled = enabled; }
    void SetApplyEnabled(int input, bool enabled) override { At(input).applyEnabled = enabled; }
    void SetStatusText(const std::string& text) override { status.push_back(text); }

    // Inputs count from 1 to 8, the array from 0.
    InputView& At(int input) { return inputs[input - 1]; }
    std::vector<int> DisabledReads() const { return Disabled(&InputView::readEnabled); }
    std::vector<int> DisabledApplies() const { return Disabled(&InputView::applyEnabled); }

    std::array<InputView, 8> inputs;
    std::vector<std::string> status;  // every text the status line showed, the current one last

private:
    // The member pointer picks the flag, so one loop serves both Read and Apply; the result is in
    // ascending input order.
    std::vector<int> Disabled(bool InputView::*enabled) const {
        std::vector<int> off;
        for (int input = 1; input <= 8; ++input) {
            if (!(inputs[input - 1].*enabled)) {
                off.push_back(input);
            }
        }
        return off;
    }
};
