#pragma once

#include <string>
#include <vector>

// One entry of the port list 1006: its caption ("COM7") and the device behind it, for the entry's
// tool tip (empty when nothing stands behind the number).
struct LoaderPortEntry {
    std::string caption;
    std::string devicePath;
    bool operator==(const LoaderPortEntry&) const = default;
};

// What the loader dialog's logic shows and reads in its window (dialog 102). Texts are UTF-8.
class ILoaderView {
public:
    // The one-line edits whose texts the dialog takes and shows with the log.
    static constexpr int kPercentEdit = 1005;
    static constexpr int kModelEdit = 1010;
    static constexpr int kVersionEdit = 1012;

    virtual ~ILoaderView() = default;

    // Port list 1006: replaces all entries; selection by list index, -1 for none.
    virtual void SetPortList(const std::vector<LoaderPortEntry>& entries) = 0;
    virtual void SelectPort(int index) = 0;
    virtual int SelectedPort() const = 0;
    // Button 1008 ("Connect" / "Disconnect!").
    virtual void SetConnectCaption(const std::string& caption) = 0;
    // Port list 1006 and "Search" 1007 together.
    virtual void SetPortControlsEnabled(bool enabled) = 0;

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
};
