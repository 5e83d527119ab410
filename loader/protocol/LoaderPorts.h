#pragma once

#include <string>
#include <string_view>

// How the loader protocol reaches the dialog. All calls come on the user-interface thread.

// The serial link as the loader uses it.
class ILoaderLink {
public:
    virtual ~ILoaderLink() = default;
    virtual bool IsOpen() const = 0;
    // Hands the text to the driver as it is: a request frame or a firmware line, straight from
    // the line table.
    virtual void SendText(std::string_view text) = 0;
};

// The dialog's log box (edit 1004).
class ILoaderLog {
public:
    virtual ~ILoaderLog() = default;
    // Adds one line; the dialog ends it with carriage return and line feed.
    virtual void AppendLog(const std::string& text) = 0;
    virtual void ClearLog() = 0;
};

// The dialog's model and progress fields. Each call shows the dialog's fields without taking
// them first.
class ILoaderDisplay {
public:
    virtual ~ILoaderDisplay() = default;
    virtual void ShowModelName(const std::string& name) = 0;                      // edit 1010
    virtual void ShowProgress(const std::string& percentText, int position) = 0;  // 1005, 1002
    virtual void SetProgressRange(int lower, int upper) = 0;  // progress bar 1002
    // Lines per second and time left, or how long the device has been silent; empty when there
    // is nothing to tell. Shown beside the percentage where the display has room for it.
    virtual void ShowTransferFigures(const std::string& /*text*/) {}
};
