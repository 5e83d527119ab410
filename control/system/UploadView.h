#pragma once

#include <string>

// What the firmware upload shows: the file path edit, the upload log, the progress bar and its
// percentage text.
class IUploadView {
public:
    virtual ~IUploadView() = default;
    virtual std::string UploadPath() const = 0;
    virtual void SetUploadPath(const std::string& path) = 0;
    // One line at the end of the upload log, which then shows its last line. Text the operator
    // typed into the log stays.
    virtual void AppendUploadLog(const std::string& line) = 0;
    virtual void ClearUploadLog() = 0;
    // The bar runs from 0 to `maximum` (at least 1).
    virtual void SetProgressRange(int maximum) = 0;
    virtual void ShowProgress(const std::string& text, int position) = 0;
    // Lines per second and time left, or how long the device has been silent; empty when there
    // is nothing to tell. Shown beside the percentage where the view has room for it.
    virtual void ShowTransferFigures(const std::string& /*text*/) {}
};
