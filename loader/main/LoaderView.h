#pragma once

#include <string>

// What the loader dialog's logic shows and reads in its window (dialog 102), beside the port
// controls (list 1006, button 1008 and "Search" 1007, an IPortChoiceView of their own). Texts
// are UTF-8.
class ILoaderView {
public:
    virtual ~ILoaderView() = default;

    // The one-line edits whose texts the dialog takes and shows with the log.
    static constexpr int kPercentEdit = 1005;
    static constexpr int kModelEdit = 1010;
    static constexpr int kVersionEdit = 1012;

    // Edits 1005, 1010 and 1012.
    virtual std::string EditText(int id) const = 0;
    virtual void SetEditText(int id, const std::string& text) = 0;

    // Log 1004. Its text has carriage return and line feed line ends, as the dialog writes them.
    // Whether the operator changed the box since the dialog last wrote into it.
    virtual bool LogEditedByOperator() const = 0;
    virtual std::string LogText() const = 0;
    virtual void SetLogText(const std::string& text) = 0;
    // Adds `text` at the end of the box, whatever the cursor's place.
    virtual void AppendLogText(const std::string& text) = 0;
    virtual void ScrollLogToEnd() = 0;

    // File path edit 1001.
    virtual std::string FilePath() const = 0;
    virtual void SetFilePath(const std::string& path) = 0;

    // Progress bar 1002.
    virtual void SetProgressRange(int lower, int upper) = 0;
    virtual void SetProgressPosition(int position) = 0;
    // The transfer's figures beside the percentage: rate and time left, or the device's silence.
    virtual void SetTransferFigures(const std::string& text) = 0;
};
