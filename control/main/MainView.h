#pragma once

#include <string>

// What the main dialog's logic shows and reads in its window (dialog 102), beside the port
// controls (list 1000, button 1001 and Search 1106, an IPortChoiceView of their own). Texts are
// UTF-8.
class IMainView {
public:
    virtual ~IMainView() = default;

    // Name box 1081: its text, and whether it can be edited.
    virtual void SetNameText(const std::string& text) = 0;
    virtual std::string NameText() const = 0;
    virtual void SetNameEditable(bool editable) = 0;
    // Button 1039 ("Edit" / "Save&Lock").
    virtual void SetEditCaption(const std::string& caption) = 0;

    // Tab control 1002: show page `index` (0-4, the tab order) and hide the other four.
    virtual void ShowPage(int index) = 0;
};
