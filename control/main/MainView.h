#pragma once

#include <string>
#include <vector>

// One entry of the port list 1000: its caption ("COM7") and the device behind it, for the
// entry's tool tip (empty when nothing stands behind the number).
struct PortListEntry {
    std::string caption;
    std::string devicePath;
    bool operator==(const PortListEntry&) const = default;
};

// What the main dialog's logic shows and reads in its window (dialog 102). Texts are UTF-8.
class IMainView {
public:
    virtual ~IMainView() = default;

    // Port list 1000: replaces all entries; selection by list index, -1 for none.
    virtual void SetPortList(const std::vector<PortListEntry>& entries) = 0;
    virtual void SelectPort(int index) = 0;
    virtual int SelectedPort() const = 0;

    // Button 1001 ("Connect" / "Disconnect!").
    virtual void SetConnectCaption(const std::string& caption) = 0;
    // Port list 1000 and Search button 1106 together.
    virtual void SetPortControlsEnabled(bool enabled) = 0;

    // Name box 1081: its text, and whether it can be edited.
    virtual void SetNameText(const std::string& text) = 0;
    virtual std::string NameText() const = 0;
    virtual void SetNameEditable(bool editable) = 0;
    // Button 1039 ("Edit" / "Save&Lock").
    virtual void SetEditCaption(const std::string& caption) = 0;

    // Tab control 1002: show page `index` (0-4, the tab order) and hide the other four.
    virtual void ShowPage(int index) = 0;
};
