#pragma once

#include <string>

// What the routing page's logic changes on screen. Rows are numbered 1-9 (9 is "Output All").
class IRoutingView {
public:
    virtual ~IRoutingView() = default;
    virtual void SetRouteLabel(int row, const std::string& text) = 0;
    // Whether the label shows a route the device has reported. An unconfirmed label (set by the
    // operator and not answered yet, after a time-out, before the first read) looks muted and
    // says so; its text stays the same.
    virtual void SetRouteConfirmed(int row, bool confirmed) = 0;
    // The eight input buttons of one row.
    virtual void SetRowEnabled(int row, bool enabled) = 0;
    virtual void SetStatusEnabled(bool enabled) = 0;
    // Adds one line at the end of the log, after whatever the operator typed there, and scrolls
    // to it. The log itself is the view's: the logic keeps no copy.
    virtual void AppendLogLine(const std::string& text) = 0;
    virtual void ClearLog() = 0;
};
