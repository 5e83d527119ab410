/*
 * Connects the preset load to the main dialog through a name callback, which captures this object
 * and is therefore cleared before the load is destroyed.
 */
#include "control/main/PresetActions.h"

#include "control/main/CMainDlg.h"

PresetActions::PresetActions(CMainDlg& dlg, IMessageBoxes& boxes, IUiThread& ui,
                             CRoutingPage& routing, CEdidPage& edid)
    : dlg_(dlg),
      load_(dlg.Device(), dlg.Links(), dlg, dlg, boxes, routing, edid, ui, timers_),
      commands_(dlg.Device(), dlg.Links(), boxes, load_) {
    dlg_.WhenNameShown([this] { load_.NameShown(); });
}

PresetActions::~PresetActions() {
    dlg_.WhenNameShown({});
}
