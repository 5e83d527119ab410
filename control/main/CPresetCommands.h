#pragma once

class CEdidPage;
class CRoutingPage;
class IFrameSender;
class IMainDialogOps;
class IMessageBoxes;
struct DeviceState;
struct LinkState;

// "Save preset…" and "Load preset…" of the Device menu, with lumarixctl's preset file: saving
// writes the routing, EDID settings and name the program holds from the device; loading
// compares the file with them, lists what differs (EDID settings in the EDID page's words), and
// after the operator's Yes writes only that, through the pages' own actions (so each write is
// logged and waited for as a press of its button would be), shows the name written, and says
// how many settings went to the device.
class CPresetCommands {
public:
    CPresetCommands(DeviceState& device, const LinkState& links, IFrameSender& sender,
                    IMainDialogOps& mainDialog, IMessageBoxes& boxes, CRoutingPage& routing,
                    CEdidPage& edid)
        : device_(device),
          links_(links),
          sender_(sender),
          mainDialog_(mainDialog),
          boxes_(boxes),
          routing_(routing),
          edid_(edid) {}

    void SavePreset();
    void LoadPreset();

private:
    DeviceState& device_;
    const LinkState& links_;
    IFrameSender& sender_;
    IMainDialogOps& mainDialog_;
    IMessageBoxes& boxes_;
    CRoutingPage& routing_;
    CEdidPage& edid_;
};
