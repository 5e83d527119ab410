#pragma once

#include <string>

#include "control/system/UploadView.h"

// The controls of the system page that its logic reads and redraws.
class ISystemView : public IUploadView {
public:
    // Command box 1113.
    virtual std::string CommandText() const = 0;
    virtual void SetCommandText(const std::string& text) = 0;
    // Debug radio buttons: 0 "Debug On", 1 "Debug Off", -1 neither.
    virtual int DebugSelection() const = 0;
    virtual void SetDebugSelection(int selection) = 0;
    // The "Debug Mode" group: its box, both radio buttons, "Get" and "Apply", together.
    virtual void ShowDebugGroup(bool show) = 0;
};
