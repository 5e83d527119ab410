#pragma once

class CPresetLoad;
class IMessageBoxes;
struct DeviceState;
struct LinkState;

// "Save preset…" and "Load preset…" of the Device menu, with lumarixctl's preset file: saving
// writes the routing, EDID settings and name the program holds from the device; loading
// compares the file with them, lists what differs (EDID settings in the EDID page's words), and
// after the operator's Yes has `load` write only that and say what the device confirmed.
class CPresetCommands {
public:
    CPresetCommands(DeviceState& device, const LinkState& links, IMessageBoxes& boxes,
                    CPresetLoad& load)
        : device_(device), links_(links), boxes_(boxes), load_(load) {}

    void SavePreset();
    void LoadPreset();

private:
    DeviceState& device_;
    const LinkState& links_;
    IMessageBoxes& boxes_;
    CPresetLoad& load_;
};
