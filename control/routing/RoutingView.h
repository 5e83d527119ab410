#pragma once

#include <string>

// What the routing page's logic changes on screen. Rows are numbered 1-9 (9 is "Output All").
class IRoutingView {
public:
    virtual ~IRoutingView() = default;
    virtual void SetRouteLabel(int row, const std::string& text) = 0;
    // The eight input buttons of one row.
    virtual void SetRowEnabled(int row, bool enabled) = 0;
    virtual void SetStatusEnabled(bool enabled) = 0;
    // Adds one line at the end of the log, after whatever the operator typed there, and scrolls
    // to it. The log itself is the view's: the logic keeps no copy.
    virtual void AppendLogLine(const std::string& text) = 0;
    virtual void ClearLog() = 0;
};
