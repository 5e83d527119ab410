#pragma once

#include "common/qt/QtTimerHost.h"
#include "control/main/CPresetCommands.h"
#include "control/main/CPresetLoad.h"

class CMainDlg;
class IMessageBoxes;
class IUiThread;

// The Device menu's preset commands bound to the window: the load's timer, and the names the
// main dialog shows (a read-back among them) reach the load.
class PresetActions : private ITimerClient {
public:
    PresetActions(CMainDlg& dlg, IMessageBoxes& boxes, IUiThread& ui, CRoutingPage& routing,
                  CEdidPage& edid);
    ~PresetActions() override;

    CPresetCommands& Commands() { return commands_; }

private:
    void OnTimer(int id) override { load_.OnTimer(id); }

    CMainDlg& dlg_;
    QtTimerHost timers_{*this};
    CPresetLoad load_;
    CPresetCommands commands_;
};
