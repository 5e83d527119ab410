#pragma once

#include <string>
#include <vector>

#include "control/main/MainView.h"

// The window as the logic sees it: what it was last told to show.
struct FakeMainView : IMainView {
    std::vector<PortListEntry> ports;
    int portListFills = 0;
    int selected = -1;
    std::string connectCaption;
    bool portControlsEnabled = false;
    std::string nameText;
    bool nameEditable = true;
    std::string editCaption;
    int shownPage = -1;

    void SetPortList(const std::vector<PortListEntry>& entries) override {
        ports = entries;
        ++portListFills;
        selected = -1;
    }
    void SelectPort(int index) override { selected = index; }
    int SelectedPort() const override { return selected; }
    void SetConnectCaption(const std::string& caption) override { connectCaption = caption; }
    void SetPortControlsEnabled(bool enabled) override { portControlsEnabled = enabled; }
    void SetNameText(const std::string& text) override { nameText = text; }
    std::string NameText() const override { return nameText; }
    void SetNameEditable(bool editable) override { nameEditable = editable; }
    void SetEditCaption(const std::string& caption) override { editCaption = caption; }
    void ShowPage(int index) override { shownPage = index; }
};
