#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "control/main/DeferredView.h"
#include "control/system/SystemView.h"

// The system page's view until its controls are built (DeferredView): the command box, the
// debug group and the upload's path, log and progress, which a device-started upload fills
// while the page may never have been opened.
class DeferredSystemView : public DeferredView<ISystemView> {
public:
    std::string CommandText() const override;
    void SetCommandText(const std::string& text) override;
    int DebugSelection() const override;
    void SetDebugSelection(int selection) override;
    void ShowDebugGroup(bool show) override;

    std::string UploadPath() const override;
    void SetUploadPath(const std::string& path) override;
    void AppendUploadLog(const std::string& line) override;
    void ClearUploadLog() override;
    void SetProgressRange(int maximum) override;
    void ShowProgress(const std::string& text, int position) override;
    void ShowTransferFigures(const std::string& text) override;

private:
    void ShowKeptIn(ISystemView& controls) override;

    std::optional<std::string> command_;
    std::optional<int> debugSelection_;
    std::optional<bool> debugGroupShown_;
    std::optional<std::string> uploadPath_;
    std::vector<std::string> uploadLog_;  // the lines since the last clear
    std::optional<int> progressRange_;
    std::optional<std::pair<std::string, int>> progress_;
    std::optional<std::string> figures_;
};
