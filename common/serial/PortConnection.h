#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/serial/CSerialLink.h"
#include "common/settings/SettingsStore.h"
#include "common/ui/MessageBoxes.h"

// One entry of a port list: its caption ("COM7"), and for the entry's tool tip the device behind
// it (empty when nothing stands behind the number) and a note: what the device is, or why the
// number has none.
struct PortListEntry {
    std::string caption;
    std::string devicePath;
    std::string note;
    bool operator==(const PortListEntry&) const = default;
};

// The port controls of a window: the list, the Connect button, and Search beside them.
class IPortChoiceView {
public:
    virtual ~IPortChoiceView() = default;
    // Replaces all entries; selection by list index, -1 for none.
    virtual void SetPortList(const std::vector<PortListEntry>& entries) = 0;
    virtual void SelectPort(int index) = 0;
    virtual int SelectedPort() const = 0;
    // What the port box shows: the selected entry's caption, or what the operator typed into a
    // box that takes typing. UTF-8.
    virtual std::string PortText() const = 0;
    // Puts typed text back into a box that takes typing, after the list was filled again.
    virtual void SetPortText(const std::string& text) = 0;
    // "Connect" / "Disconnect!".
    virtual void SetConnectCaption(const std::string& caption) = 0;
    // The port list and Search together.
    virtual void SetPortControlsEnabled(bool enabled) = 0;
};

// The choice of a COM port and the connection to it, the same in both programs: a scan that
// lists the numbers that open (all thirty when none does), and a toggle that opens the chosen
// port at 115200 8N1 and starts its monitor, or closes it again. The port chosen is the selected
// entry, or what the operator typed instead: "COM9" or a device path such as /dev/ttyUSB0.
class CPortConnection {
public:
    CPortConnection(CSerialLink& serial, ISerialOwner& owner, IMessageBoxes& boxes,
                    IPortChoiceView& view, unsigned eventMask);

    // From now on every successful connect to a COM number is remembered in `store`, and the
    // start-up scan selects the remembered port again when it lists it.
    void RememberPortIn(ISettingsStore& store) { memory_ = &store; }

    // Shows the disconnected state and scans, selecting the remembered port (else the first).
    void InitView();
    // Probes COM1 to COM30, lists them and selects the first entry; does nothing while
    // connected.
    void ScanPorts();
    // Disconnects; or connects the chosen port, telling the operator why when it cannot.
    void ToggleConnection();
    // The machine's ports or the port map changed (an adapter plugged in or pulled, a link
    // written): lists the ports again, keeping the selected port while it is listed and what the
    // operator typed. While connected the list is left alone until Disconnect.
    void PortsChanged();

    bool Connected() const { return connected_; }
    // What is connected: "COM3" (or the typed device path) and the device behind it.
    const std::string& ConnectedName() const { return connectedName_; }
    const std::string& ConnectedPath() const { return connectedPath_; }
    bool PortsFound() const { return portsFound_; }

private:
    // A COM number, or a typed device path that no COM number stands for (number 0).
    struct Choice {
        unsigned portnr = 0;
        std::string devicePath;
    };
    std::optional<Choice> ChosenPort() const;
    std::optional<unsigned> ListedPortNumber(int index) const;
    bool OpenChoice(const Choice& choice);
    std::optional<int> RememberedEntry() const;
    std::optional<int> IndexOf(unsigned portnr) const;

    CSerialLink& serial_;
    ISerialOwner& owner_;
    IMessageBoxes& boxes_;
    IPortChoiceView& view_;
    const unsigned eventMask_;
    bool connected_ = false;
    bool portsFound_ = false;
    bool changedWhileConnected_ = false;
    std::vector<unsigned> foundPorts_;
    ISettingsStore* memory_ = nullptr;  // not owned
    std::string connectedName_;
    std::string connectedPath_;
};
