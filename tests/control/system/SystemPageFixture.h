/*
 * Gives the system page a view made of plain fields and a fixture that joins the two with the
 * serial link up. A test sets a field as the operator would, calls a page handler, and then reads
 * the same fields to see what the page wrote back.
 */
#pragma once

#include <string>
#include <vector>

#include "control/system/CSystemPage.h"
#include "tests/support/PageFixture.h"

using Lines = std::vector<std::string>;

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
    void ShowTransferFigures(const std::string& text) override { figures = text; }

    std::string command;
    // Minus one means that neither radio is selected, 0 is debug on and 1 is debug off.
    int selection = -1;
    // Starts hidden, so a test that finds it true has seen the page show the group.
    bool debugGroupShown = false;
    std::string path;
    Lines log;
    int progressMax = 0;
    std::string progressText;
    int progressPosition = 0;
    std::string figures;
};

// A page with a serial link up, fake boxes and fake timers.
class SystemPageTest : public PageTest<CSystemPage, RecordingSystemView> {
protected:
    SystemPageTest() { links.serialOpen = 1; }

    void Disconnect() { links.serialOpen = 0; }
};
