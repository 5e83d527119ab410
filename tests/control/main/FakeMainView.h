#pragma once

#include <string>
#include <vector>

#include "control/main/MainView.h"

// The window as the logic sees it: what it was last told to show.
struct FakeMainView : IMainView {
    std::string nameText;
    bool nameEditable = true;
    std::string editCaption;
    int shownPage = -1;

    void SetNameText(const std::string& text) override { nameText = text; }
    std::string NameText() const override { return nameText; }
    void SetNameEditable(bool editable) override { nameEditable = editable; }
    void SetEditCaption(const std::string& caption) override { editCaption = caption; }
    void ShowPage(int index) override { shownPage = index; }
};
