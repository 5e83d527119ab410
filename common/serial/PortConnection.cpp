/*
 * Turns a selected list entry or typed text into one open serial link, and keeps the port list in
 * step with the machine. A scan stores the numbers that opened in foundPorts_, and the helpers
 * that convert between list index and COM number read that vector, or simply count from 1 when the
 * scan found nothing. Connecting runs from ChosenPort through OpenChoice to StartMonitor, and
 * connected_ becomes true only once all of them succeed. While it is true the list stays frozen: a
 * scan returns at once, and a change notice is only noted until the disconnect.
 */
#include "common/serial/PortConnection.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <utility>

#include "common/serial/AdapterInfo.h"
#include "common/serial/PortMap.h"
#include "common/serial/PosixPort.h"
#include "common/settings/RememberedSettings.h"

namespace {

std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    // At least one other character exists here, so the second search cannot fail. " COM9 " gives
    // first 1 and last 4, hence a length of 4.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The number of a typed "COM9" (any case, blanks allowed after "COM"); none for other text.
std::optional<unsigned> TypedComNumber(const std::string& text) {
    // The size test comes first because the three index reads rely on it; it also demands
    // something after "COM".
    if (text.size() < 4 || std::toupper(static_cast<unsigned char>(text[0])) != 'C' ||
        std::toupper(static_cast<unsigned char>(text[1])) != 'O' ||
        std::toupper(static_cast<unsigned char>(text[2])) != 'M') {
        return std::nullopt;
    }
    const std::string digits = Trimmed(text.substr(3));
    // Six digits at most keep std::stoul from throwing on overflow, and the digit test refuses
    // signs. "COM 09" gives 9; "COM0" passes here and is turned away in ToggleConnection.
    if (digits.empty() || digits.size() > 6 ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    return static_cast<unsigned>(std::stoul(digits));
}

bool SameDevice(const std::string& a, const std::string& b) {
    std::error_code ec;
    // The error_code overload does not throw: a path that cannot be examined counts as a different
    // device.
    return std::filesystem::equivalent(a, b, ec) && !ec;
}

}  // namespace

CPortConnection::CPortConnection(CSerialLink& serial, ISerialOwner& owner, IMessageBoxes& boxes,
                                 IPortChoiceView& view, unsigned eventMask)
    : serial_(serial), owner_(owner), boxes_(boxes), view_(view), eventMask_(eventMask) {}

void CPortConnection::InitView() {
    view_.SetConnectCaption("Connect");
    view_.SetPortControlsEnabled(true);
    ScanPorts();
    // Search lists afresh from the first entry; only the first list of a run picks up where the
    // last run left off.
    if (const auto index = RememberedEntry()) {
        view_.SelectPort(*index);
    }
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
            // An adapter's description replaces the map's problem text, and its by-id path follows
            // on a line of its own.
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
    // The order must match foundPorts_, or COM 1 upward when none was found, since IndexOf and
    // ListedPortNumber translate by position.
    view_.SetPortList(entries);
    view_.SelectPort(0);
}

void CPortConnection::PortsChanged() {
    if (connected_) {
        changedWhileConnected_ = true;
        return;
    }
    // Selection and text are read before the scan, which replaces foundPorts_ and so changes what
    // an index means. With ports 3 and 7 found, index 1 is COM7; once 3 has gone, COM7 is index 0.
    const auto selected = ListedPortNumber(view_.SelectedPort());
    const std::string text = view_.PortText();
    // A box that merely shows the selected caption does not count as typed, so the name of a port
    // that has gone is not put back.
    const bool typed =
        !Trimmed(text).empty() && !(selected && Trimmed(text) == "COM" + std::to_string(*selected));
    ScanPorts();
    if (const auto index = selected ? IndexOf(*selected) : std::nullopt) {
        view_.SelectPort(*index);
    }
    // Restored last and untrimmed, because ScanPorts and SelectPort above both change the
    // selection.
    if (typed) {
        view_.SetPortText(text);
    }
}

std::optional<int> CPortConnection::IndexOf(unsigned portnr) const {
    if (!portsFound_) {
        return static_cast<int>(portnr) - 1;  // all thirty are listed
    }
    const auto found = std::find(foundPorts_.begin(), foundPorts_.end(), portnr);
    if (found == foundPorts_.end()) {
        return std::nullopt;
    }
    return static_cast<int>(found - foundPorts_.begin());
}

std::optional<int> CPortConnection::RememberedEntry() const {
    const auto last = memory_ != nullptr ? remembered::ComPort(*memory_) : std::nullopt;
    return last ? IndexOf(*last) : std::nullopt;
}

std::optional<unsigned> CPortConnection::ListedPortNumber(int index) const {
    if (index < 0) {
        return std::nullopt;
    }
    const auto i = static_cast<std::size_t>(index);
    // Inverse of IndexOf: with nothing found, index 4 is COM5.
    if (!portsFound_) {
        return static_cast<unsigned>(i + 1);
    }
    if (i >= foundPorts_.size()) {
        return std::nullopt;
    }
    return foundPorts_[i];
}

std::optional<CPortConnection::Choice> CPortConnection::ChosenPort() const {
    const std::string text = Trimmed(view_.PortText());
    const auto listed = ListedPortNumber(view_.SelectedPort());
    // The selected index counts only while the box still shows its caption. With COM3 selected and
    // "COM9" typed, this fails and the typed number is used, listed or not.
    if (listed && text == "COM" + std::to_string(*listed)) {
        return Choice{*listed, {}};
    }
    // Typed text stands for itself, never for the entry selected before.
    if (const auto typed = TypedComNumber(text)) {
        return Choice{*typed, {}};
    }
    // A path that the map knows is turned into its COM number, so it is opened and remembered like
    // a listed port. Otherwise number 0 marks the choice as a bare path, which OpenChoice passes
    // to OpenDevice.
    if (!text.empty() && text.front() == '/') {
        const portmap::Snapshot map = portmap::Snapshot::Read();
        for (unsigned n = 1; n <= CSerialLink::MaxSerialPortNum; ++n) {
            const std::string path = map.Resolve(n).devicePath;
            if (!path.empty() && SameDevice(path, text)) {
                return Choice{n, {}};
            }
        }
        return Choice{0, text};
    }
    return std::nullopt;
}

bool CPortConnection::OpenChoice(const Choice& choice) {
    if (choice.portnr == 0) {
        return serial_.OpenDevice(&owner_, choice.devicePath, eventMask_, 512);
    }
    return serial_.Open(&owner_, choice.portnr, 115200, 'N', 8, 1, eventMask_, 512);
}

void CPortConnection::ToggleConnection() {
    // Disconnecting needs no valid selection: an open port must always be closable.
    if (connected_) {
        // Must be cleared before PortsChanged runs below, which would otherwise only set its flag
        // again and leave the list stale.
        connected_ = false;
        serial_.Close();
        view_.SetConnectCaption("Connect");
        view_.SetPortControlsEnabled(true);
        if (std::exchange(changedWhileConnected_, false)) {
            PortsChanged();
        }
        return;
    }
    const auto choice = ChosenPort();
    // Number 0 is valid only together with a path, so a typed "COM0" ends here, as does a number
    // above the maximum.
    if (!choice || (choice->portnr == 0 && choice->devicePath.empty()) ||
        choice->portnr > CSerialLink::MaxSerialPortNum) {
        boxes_.ShowMessage("Current Select serial port is invalid!");
        return;
    }
    if (!OpenChoice(*choice)) {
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
    if (choice->portnr != 0) {
        connectedName_ = "COM" + std::to_string(choice->portnr);
        connectedPath_ = portmap::Snapshot::Read().Resolve(choice->portnr).devicePath;
    } else {
        connectedName_ = connectedPath_ = choice->devicePath;
    }
    // A bare device path has no number to store, so the port remembered earlier stays.
    if (memory_ != nullptr && choice->portnr != 0) {
        remembered::SetComPort(*memory_, choice->portnr);
    }
    view_.SetConnectCaption("Disconnect!");
    view_.SetPortControlsEnabled(false);
}
