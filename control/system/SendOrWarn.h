#pragma once

#include <string>

#include "common/ui/MessageBoxes.h"
#include "control/main/PageOperations.h"

// Hands a request to whichever link is up; with none, the operator is told and nothing is sent.
inline bool SendOrWarn(IFrameSender& sender, IMessageBoxes& boxes, const std::string& text) {
    if (sender.SendFrame(text)) {
        return true;
    }
    boxes.ShowMessage("Device is disconnected!");
    return false;
}
