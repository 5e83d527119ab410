#pragma once

class CEdidPage;
class CRoutingPage;
class IFrameSender;
class IMessageBoxes;
struct DeviceState;
struct LinkState;

// "Save preset…" and "Load preset…" of the Device menu, with lumarixctl's preset file: saving
// writes the routing, EDID settings and name the program holds from the device; loading
// compares the file with them, lists what differs, and after the operator's Yes writes only
// that, through the pages' own actions (so each write is logged and waited for as a press of
// its button would be).
class CPresetCommands {
public:
    CPresetCommands(DeviceState& device, const LinkState& links, IFrameSender& sender,
                    IMessageBoxes& boxes, CRoutingPage& routing, CEdidPage& edid)
        : device_(device),
          links_(links),
          sender_(sender),
          boxes_(boxes),
          routing_(routing),
          edid_(edid) {}

    void SavePreset();
    void LoadPreset();

private:
    DeviceState& device_;
    const LinkState& links_;
    IFrameSender& sender_;
    IMessageBoxes& boxes_;
    CRoutingPage& routing_;
    CEdidPage& edid_;
};
