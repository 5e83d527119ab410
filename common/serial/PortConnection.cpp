#include "common/serial/PortConnection.h"

#include "common/serial/AdapterInfo.h"
#include "common/serial/PortMap.h"
#include "common/serial/PosixPort.h"

CPortConnection::CPortConnection(CSerialLink& serial, ISerialOwner& owner, IMessageBoxes& boxes,
                                 IPortChoiceView& view, unsigned eventMask)
    : serial_(serial), owner_(owner), boxes_(boxes), view_(view), eventMask_(eventMask) {}

bool CPortConnection::OpenPort(unsigned portnr) {
    return serial_.Open(&owner_, portnr, 115200, 'N', 8, 1, eventMask_, 512);
}

void CPortConnection::ScanPorts() {
    if (connected_) {
        return;
    }
    // A port is found when it could be opened; the probe leaves it as it was, so that a
    // terminal in use by another program (a console, a shell, a serial terminal) is not
    // disturbed.
    const portmap::Snapshot map = portmap::Snapshot::Read();
    foundPorts_.clear();
    for (unsigned n = 1; n <= CSerialLink::MaxSerialPortNum; ++n) {
        const std::string path = map.Resolve(n).devicePath;
        if (!path.empty() && posixport::Probe(path) == 0) {
            foundPorts_.push_back(n);
        }
    }
    portsFound_ = !foundPorts_.empty();
    std::vector<PortListEntry> entries;
    auto add = [&entries, &map](unsigned n) {
        portmap::PortEntry entry = map.Resolve(n);
        std::string note = std::move(entry.problem);
        if (const auto adapter = LookUpAdapter(entry.devicePath)) {
            note = AdapterDescription(*adapter);
            if (!adapter->byIdPath.empty()) {
                note += (note.empty() ? "" : "\n") + adapter->byIdPath;
            }
        }
        entries.push_back(
            {"COM" + std::to_string(n), std::move(entry.devicePath), std::move(note)});
    };
    if (portsFound_) {
        for (const unsigned n : foundPorts_) {
            add(n);
        }
    } else {
        for (unsigned n = 1; n <= CSerialLink::MaxSerialPortNum; ++n) {
            add(n);
        }
    }
    view_.SetPortList(entries);
    view_.SelectPort(0);
}

std::optional<unsigned> CPortConnection::SelectedPortNumber() const {
    const int index = view_.SelectedPort();
    if (index < 0) {
        return std::nullopt;
    }
    const auto i = static_cast<std::size_t>(index);
    if (!portsFound_) {
        return static_cast<unsigned>(i + 1);
    }
    if (i >= foundPorts_.size()) {
        return std::nullopt;
    }
    return foundPorts_[i];
}

void CPortConnection::ToggleConnection() {
    // Disconnecting needs no valid selection: an open port must always be closable.
    if (connected_) {
        connected_ = false;
        serial_.Close();
        view_.SetConnectCaption("Connect");
        view_.SetPortControlsEnabled(true);
        return;
    }
    const auto portnr = SelectedPortNumber();
    if (!portnr || *portnr < 1 || *portnr > CSerialLink::MaxSerialPortNum) {
        boxes_.ShowMessage("Current Select serial port is invalid!");
        return;
    }
    if (!OpenPort(*portnr)) {
        boxes_.ShowMessage("Cannot open serial port", serial_.LastOpenError());
        return;
    }
    // Without its monitor the link neither reads nor writes: that is no connection.
    if (!serial_.StartMonitor()) {
        serial_.Close();
        boxes_.ShowMessage("Cannot open serial port");
        return;
    }
    connected_ = true;
    view_.SetConnectCaption("Disconnect!");
    view_.SetPortControlsEnabled(false);
}
