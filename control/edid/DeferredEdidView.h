/*
 * Declares a view that remembers, per input, the latest state asked of controls that are not built
 * yet, plus one status text for the page. An empty optional means nothing was asked, which differs
 * from a stored false.
 */
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>

#include "control/edid/EdidView.h"
#include "control/main/DeferredView.h"

// The EDID page's view until its controls are built (DeferredView).
class DeferredEdidView : public DeferredView<IEdidView> {
public:
    void SelectMode(int input, int item) override;
    void SetOptionBox(int input, int mask, bool checked) override;
    void SelectAudio(int input, int mask) override;
    void SetOptionsVisible(int input, bool visible) override;
    void SetReadEnabled(int input, bool enabled) override;
    void SetApplyEnabled(int input, bool enabled) override;
    void SetStatusText(const std::string& text) override;

private:
    struct Input {
        std::optional<int> modeItem;
        std::map<int, bool> boxes;  // by mask
        std::optional<int> audio;
        std::optional<bool> optionsVisible;
        std::optional<bool> readEnabled;
        std::optional<bool> applyEnabled;
    };

    void ShowKeptIn(IEdidView& controls) override;
    // Inputs 1 to 8 map to indexes 0 to 7; input 0 wraps to a huge index, so at() throws
    // std::out_of_range.
    Input& At(int input) { return inputs_.at(static_cast<std::size_t>(input - 1)); }

    std::array<Input, 8> inputs_{};
    std::optional<std::string> status_;
};
