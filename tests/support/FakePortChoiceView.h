#pragma once

#include <string>
#include <vector>

#include "common/serial/PortConnection.h"

// The port controls as the logic sees them: what they were last told to show. Type() plays the
// operator typing into a port box that takes typing.
struct FakePortChoiceView : IPortChoiceView {
    std::vector<PortListEntry> ports;
    int portListFills = 0;
    int selected = -1;
    std::string typed;
    bool hasTyped = false;
    std::string connectCaption;
    bool portControlsEnabled = false;

    void SetPortList(const std::vector<PortListEntry>& entries) override {
        ports = entries;
        ++portListFills;
        selected = -1;
        hasTyped = false;
    }
    void SelectPort(int index) override {
        selected = index;
        hasTyped = false;
    }
    int SelectedPort() const override { return selected; }
    std::string PortText() const override {
        if (hasTyped) {
            return typed;
        }
        const bool listed = selected >= 0 && static_cast<std::size_t>(selected) < ports.size();
        return listed ? ports[static_cast<std::size_t>(selected)].caption : std::string();
    }
    void SetPortText(const std::string& text) override { Type(text); }
    void SetConnectCaption(const std::string& caption) override { connectCaption = caption; }
    void SetPortControlsEnabled(bool enabled) override { portControlsEnabled = enabled; }

    // The selection stays where it was, as in an editable combo box.
    void Type(const std::string& text) {
        typed = text;
        hasTyped = true;
    }
};
