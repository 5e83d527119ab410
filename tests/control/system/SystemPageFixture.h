#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/main/DeviceState.h"
#include "control/main/LinkState.h"
#include "control/system/CSystemPage.h"
#include "tests/support/FakeMessageBoxes.h"
#include "tests/support/FakeTimers.h"

using Lines = std::vector<std::string>;

// The send helper as the main dialog has it: nothing goes out while no link is up.
class RecordingSender : public IFrameSender {
public:
    explicit RecordingSender(const LinkState& links) : links_(links) {}
    bool SendFrame(const std::string& text) override {
        if (links_.serialOpen == 0 && links_.networkOn == 0) {
            return false;
        }
        sent.push_back(text);
        return true;
    }
    Lines sent;

private:
    const LinkState& links_;
};

class RecordingSystemView : public ISystemView {
public:
    std::string CommandText() const override { return command; }
    void SetCommandText(const std::string& text) override { command = text; }
    int DebugSelection() const override { return selection; }
    void SetDebugSelection(int value) override { selection = value; }
    void ShowDebugGroup(bool show) override { debugGroupShown = show; }

    std::string UploadPath() const override { return path; }
    void SetUploadPath(const std::string& text) override { path = text; }
    void AppendUploadLog(const std::string& line) override { log.push_back(line); }
    void ClearUploadLog() override { log.clear(); }
    void SetProgressRange(int maximum) override { progressMax = maximum; }
    void ShowProgress(const std::string& text, int position) override {
        progressText = text;
        progressPosition = position;
    }

    std::string command;
    int selection = -1;
    bool debugGroupShown = false;
    std::string path;
    Lines log;
    int progressMax = 0;
    std::string progressText;
    int progressPosition = 0;
};

// A page with a serial link up, fake boxes and fake timers.
class SystemPageTest : public ::testing::Test {
protected:
    SystemPageTest() { timers.SetClient(&page); }

    void Disconnect() { links.serialOpen = 0; }

    DeviceState device;
    LinkState links{1, 0};
    RecordingSender sender{links};
    FakeMessageBoxes boxes;
    PageContext context{device, links, sender, boxes};
    FakeTimerHost timers;
    RecordingSystemView view;
    CSystemPage page{context, timers, view};
};
