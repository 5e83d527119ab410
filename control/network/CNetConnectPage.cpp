/*
 * Takes the page through three stages: socket closed, socket open, device connected. Opening the
 * socket reveals the device controls, a search turns broadcast answers into table entries, and
 * connecting fixes deviceAddress_, the target of every SendUdpFrame, and starts the poll timer.
 * The flag context_.links.networkOn, held outside the page, says whether a device is connected.
 * searching_ decides where a datagram goes: to the search decoder while it is set, otherwise to
 * the text sink, and then only if it comes from deviceAddress_. RememberIn has to come before
 * InitPage, which reads the store once.
 */
#include "control/network/CNetConnectPage.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>

#include "common/protocol/ProtocolCodes.h"
#include "common/protocol/RequestFrames.h"
#include "common/text/Latin1.h"
#include "common/ui/MessageBoxes.h"
#include "control/main/LinkState.h"
#include "control/network/Ipv4Address.h"
#include "control/network/NetworkSettings.h"

namespace {

// The hidden greeting of "Clear": a name and a year typed into the device list.
constexpr std::string_view kGreetingKey = "Orla Fennimore 2024";
constexpr std::string_view kGreetingBanner =
    "Eight in, eight out, and every picture where it belongs.";

// Shown and hidden as one group: InitPage and CloseSocket hide it, a successful OpenSocket shows
// it.
constexpr int kDeviceGroup[] = {
    netctl::kDeviceGroup, netctl::kDeviceAddress,      netctl::kDeviceButton,
    netctl::kSearch,      netctl::kDeviceList,         netctl::kDeviceNumber,
    netctl::kClear,       netctl::kDeviceAddressLabel, netctl::kDeviceNumberLabel,
    netctl::kBrowser};
// Locked while connected, so the device cannot change under a running link.
constexpr int kDeviceChoice[] = {netctl::kDeviceAddress, netctl::kSearch, netctl::kDeviceNumber,
                                 netctl::kDeviceList, netctl::kClear};

// The local port as the operator typed it: leading blanks, a sign and digits, anything after
// them ignored, 0 without digits. No value when it is no port number at all.
std::optional<std::uint16_t> ParsePort(std::string_view text) {
    // For example "5001x" gives 5001, a blank field gives 0, "-0" gives 0, while "-5" and "70000"
    // give no value.
    std::size_t pos = text.find_first_not_of(" \t");
    if (pos == std::string_view::npos) {
        return 0;
    }
    bool negative = false;
    if (text[pos] == '+' || text[pos] == '-') {
        negative = text[pos] == '-';
        ++pos;
    }
    long value = 0;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
        value = value * 10 + (text[pos] - '0');
        // Tested after each digit, so value is at most 65535 before the next one is added and
        // can't pass 655359; a digit string of any length leaves here before long could overflow.
        if (value > 65535) {
            return std::nullopt;
        }
    }
    if (negative && value != 0) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

std::string NameText(const FoundDevice& device) {
    // The view covers all 16 bytes of the array, but the text stops at the first zero.
    // AddFoundDevice leaves the last byte zero, so a name that fills all 15 others still ends
    // there.
    std::string_view bytes(reinterpret_cast<const char*>(device.name.data()), device.name.size());
    return latin1::ToUtf8(bytes.substr(0, bytes.find('\0')));
}

}  // namespace

CNetConnectPage::CNetConnectPage(PageContext& context, ITimerHost& timers, INetConnectView& view,
                                 NetConnectLinks links)
    : context_(context), timers_(timers), view_(view), links_(links) {
    devices_.reserve(kMaxDevices);
    // The handler captures this, and the socket is only held by reference, so the destructor has
    // to take the handler out again before the page is gone.
    links_.socket.SetReceiveHandler(
        [this](std::string_view datagram, std::uint32_t sender, std::uint16_t /*port*/) {
            OnDatagram(datagram, sender);
        });
}

CNetConnectPage::~CNetConnectPage() {
    links_.socket.SetReceiveHandler(nullptr);
}

void CNetConnectPage::InitPage() {
    view_.SetText(netctl::kLocalPort, "5001");
    view_.SetText(netctl::kDevicePort, "5000");
    ShowLocalAddress();
    SetDeviceGroupVisible(false);
    view_.SetVisible(netctl::kDevicePort, false);
    view_.SetVisible(netctl::kDevicePortLabel, false);
    view_.SetEnabled(netctl::kBrowser, false);
    searching_ = false;
    // Runs last, because remembered values overwrite the defaults and the local address set above.
    RestoreRemembered();
}

void CNetConnectPage::RestoreRemembered() {
    if (memory_ == nullptr) {
        return;
    }
    if (const auto address = remembered::LocalAddress(*memory_)) {
        // If no interface carries the remembered address now, the field keeps what
        // ShowLocalAddress chose in InitPage.
        if (CarriedByInterface(*address, links_.localHost.InterfaceAddresses())) {
            view_.SetAddress(netctl::kLocalAddress, *address);
        }
    }
    if (const auto port = remembered::LocalPort(*memory_)) {
        view_.SetText(netctl::kLocalPort, std::to_string(*port));
    }
    if (const auto device = remembered::DeviceAddress(*memory_)) {
        view_.SetAddress(netctl::kDeviceAddress, *device);
    }
}

// InitPage calls this without an argument, so kept is 0; OpenSocket passes the address in the
// field. The device list text is replaced by one line with the host name and the address in use.
void CNetConnectPage::ShowLocalAddress(std::uint32_t kept) {
    const std::string name = links_.localHost.HostName();
    const auto interfaces = links_.localHost.InterfaceAddresses();
    const std::uint32_t address =
        CarriedByInterface(kept, interfaces)
            ? kept
            : ChooseLocalAddress(links_.localHost.ResolveHostName(name), interfaces);
    view_.SetAddress(netctl::kLocalAddress, address);
    view_.SetText(netctl::kDeviceList, name + " " + ipv4::ToDotted(address) + " \r\n");
}

void CNetConnectPage::ToggleSocket() {
    if (socketOpen_) {
        CloseSocket();
    } else {
        OpenSocket();
    }
    // Cleared on both paths, so that a reopened socket does not take datagrams for search answers
    // until SearchDevice runs again.
    searching_ = false;
}

void CNetConnectPage::OpenSocket() {
    // A machine on two networks binds where the switcher is: the address the operator typed
    // stays while an interface carries it.
    ShowLocalAddress(view_.Address(netctl::kLocalAddress));
    // Read back from the view, because ShowLocalAddress may just have replaced what the operator
    // typed.
    const std::uint32_t address = view_.Address(netctl::kLocalAddress);
    const auto port = ParsePort(view_.Text(netctl::kLocalPort));
    // Text that is no port number becomes EINVAL without a call to the socket, so both kinds of
    // failure share the message below and leave the page in its closed state.
    const int error = port ? links_.socket.Open(address, *port) : EINVAL;
    if (error != 0) {
        context_.boxes.ShowMessage("Create Socket Error\xEF\xBC\x9A" + std::to_string(error));
        return;
    }
    socketOpen_ = true;
    if (memory_ != nullptr) {
        // port holds a value here: without one, error was EINVAL and the method has returned.
        remembered::SetLocalEndpoint(*memory_, address, *port);
    }
    view_.SetEnabled(netctl::kLocalAddress, false);
    view_.SetEnabled(netctl::kLocalPort, false);
    view_.SetCaption(netctl::kSocketButton, "Disconnect");
    // An open socket alone is not a connection; ToggleDevice sets this to 1.
    context_.links.networkOn = 0;
    SetDeviceGroupVisible(true);
}

void CNetConnectPage::CloseSocket() {
    timers_.StopTimer(kPollTimer);
    // The link is down before its status line says so.
    const bool wasOn = std::exchange(context_.links.networkOn, 0) != 0;
    if (linkStatus_ != nullptr && wasOn) {
        linkStatus_->Disconnected();
    }
    links_.socket.Close();
    socketOpen_ = false;
    // The socket may be closed while a device is connected, which had locked these controls.
    SetDeviceChoiceEnabled(true);
    view_.SetCaption(netctl::kDeviceButton, "Connect");
    view_.SetEnabled(netctl::kLocalAddress, true);
    view_.SetEnabled(netctl::kLocalPort, true);
    view_.SetCaption(netctl::kSocketButton, "Connect");
    SetDeviceGroupVisible(false);
}

void CNetConnectPage::SetDeviceGroupVisible(bool visible) {
    for (const int id : kDeviceGroup) {
        view_.SetVisible(id, visible);
    }
}

void CNetConnectPage::SetDeviceChoiceEnabled(bool enabled) {
    for (const int id : kDeviceChoice) {
        view_.SetEnabled(id, enabled);
    }
}

void CNetConnectPage::SearchDevice() {
    if (!socketOpen_) {
        context_.boxes.ShowMessage("sock is disconnect!");
        return;
    }
    // Has to precede the send, since the system refuses a datagram to the broadcast address on a
    // socket without this option.
    links_.socket.SetBroadcast(true);
    SendDatagram(BuildRequest<RequestKind::Read>(code::kDeviceName), ipv4::kBroadcast);
    // Stays set until a device is connected or the socket is toggled. Until then only name answers
    // are taken, whoever sends them.
    searching_ = true;
    deviceLimitShown_ = false;
    // Emptied together with entryDevices_, whose indexes point into this table, so numbering
    // starts again at 1.
    devices_.clear();
    ClearDeviceList();
}

// Empties what is shown but keeps devices_, so numbering goes on: after three found devices and a
// clear, the next answer is number 4 at combo entry 0, and entryDevices_ maps 0 to index 3.
// Devices cleared from view still count towards kMaxDevices.
void CNetConnectPage::ClearDeviceList() {
    if (view_.Text(netctl::kDeviceList) == kGreetingKey) {
        context_.boxes.ShowMessage(std::string(kGreetingBanner));
    }
    view_.SetText(netctl::kDeviceList, "");
    view_.ClearDeviceNumbers();
    entryDevices_.clear();
}

void CNetConnectPage::SelectDeviceNumber(int entry) {
    // Also covers a negative entry, as combo boxes report when nothing is selected.
    if (entry < 0 || static_cast<std::size_t>(entry) >= entryDevices_.size()) {
        return;
    }
    view_.SetAddress(netctl::kDeviceAddress, devices_[entryDevices_[entry]].address);
}

void CNetConnectPage::ToggleDevice() {
    if (context_.links.networkOn != 0) {
        SetDeviceChoiceEnabled(true);
        view_.SetEnabled(netctl::kBrowser, false);
        view_.SetCaption(netctl::kDeviceButton, "Connect");
        context_.links.networkOn = 0;
        timers_.StopTimer(kPollTimer);
        if (linkStatus_ != nullptr) {
            linkStatus_->Disconnected();
        }
        return;
    }
    deviceAddress_ = view_.Address(netctl::kDeviceAddress);
    // Blank address fields read as 0, so this catches an address that was not filled in.
    if (deviceAddress_ == 0) {
        context_.boxes.ShowMessage("Host IP is Null !");
        return;
    }
    if (memory_ != nullptr) {
        remembered::SetDeviceAddress(*memory_, deviceAddress_);
    }
    SetDeviceChoiceEnabled(false);
    view_.SetEnabled(netctl::kBrowser, true);
    view_.SetCaption(netctl::kDeviceButton, "Disconnect");
    // Has to be off before the request below, or the device's reply would go to the search decoder
    // and not to networkText.
    searching_ = false;
    context_.links.networkOn = 1;
    timers_.StartTimer(kPollTimer, kPollPeriodMs);
    if (linkStatus_ != nullptr) {
        linkStatus_->Connected("UDP",
                               ipv4::ToDotted(deviceAddress_) + ":" + std::to_string(kDevicePort));
    }
    // Fetches the whole state at once; the timer only asks for the change stamp, first after
    // kPollPeriodMs.
    RequestFullStateUdp();
}

void CNetConnectPage::OpenDevicePage() {
    // Takes the address of the last connect and gives no port, so the browser uses the HTTP
    // default, 80, and not kDevicePort.
    links_.browser.OpenUrl("http://" + ipv4::ToDotted(deviceAddress_));
}

void CNetConnectPage::SendUdpFrame(const std::string& text) {
    // Until the first connect deviceAddress_ is 0xFFFFFFFF, the IPv4 limited broadcast address.
    SendDatagram(text, deviceAddress_);
}

void CNetConnectPage::SendDatagram(const std::string& text, std::uint32_t address) {
    // The result of the send is not used, so the log holds what was handed to the socket, not what
    // was delivered.
    links_.socket.SendTo(text, address, kDevicePort);
    if (traffic_ != nullptr) {
        traffic_->Sent(text);
    }
}

void CNetConnectPage::RequestFullStateUdp() {
    SendUdpFrame(BuildRequest<RequestKind::Read>(code::kFullState));
}

void CNetConnectPage::PollChangeStamp() {
    if (linkStatus_ != nullptr) {
        linkStatus_->Asked();  // the device answers every poll
    }
    SendUdpFrame(BuildRequest<RequestKind::Read>(code::kChangeStamp));
}

void CNetConnectPage::OnTimer(int id) {
    // An open serial link suspends polling without stopping the timer, so polling resumes at the
    // next tick after serialOpen returns to 0.
    if (id == kPollTimer && context_.links.networkOn == 1 && context_.links.serialOpen == 0) {
        PollChangeStamp();
    }
}

void CNetConnectPage::OnDatagram(std::string_view datagram, std::uint32_t sender) {
    // A datagram too long for the receive buffer would arrive cut off; it is not taken in part.
    if (datagram.empty() || datagram.size() > kMaxDatagram) {
        return;
    }
    // Anything from the first zero byte on is dropped, for the search as well as for the text
    // sink.
    const std::string_view text = datagram.substr(0, datagram.find('\0'));
    if (searching_) {
        // The first decoded byte names the kind of answer and is read only after Decode has
        // succeeded. Other answers that arrive during a search are dropped.
        if (decoder_.Decode(text) && decoder_.Bytes()[0] == code::kDeviceName) {
            AddFoundDevice(sender, decoder_);
        }
    } else if (sender == deviceAddress_) {
        // deviceAddress_ survives a disconnect, so late text from that device still reaches
        // networkText, but the status line is left alone.
        if (linkStatus_ != nullptr && context_.links.networkOn != 0) {
            linkStatus_->ReplyReceived();
        }
        links_.networkText.FeedNetworkText(text);
    }
}

void CNetConnectPage::AddFoundDevice(std::uint32_t sender, const SearchAnswerDecoder& answer) {
    if (devices_.size() == kMaxDevices) {
        // One box per search: a box for every further answer would bury the operator in boxes.
        if (!deviceLimitShown_) {
            deviceLimitShown_ = true;
            context_.boxes.ShowMessage("Error!Max device number is " + std::to_string(kMaxDevices));
        }
        return;
    }
    FoundDevice device{sender, {}};
    // Byte 0 is the code already checked, so the name starts at byte 1. Copying 15 of the 16 bytes
    // leaves the zero from the initialiser at the end. The answer must hold at least 16 bytes.
    std::copy_n(answer.Bytes().begin() + 1, device.name.size() - 1, device.name.begin());
    devices_.push_back(device);
    // The operator's numbers count from 1 and the table from 0: the tenth device has index 9 and
    // is shown as "10". A sender that answers twice gets two entries.
    const std::size_t index = devices_.size() - 1;
    const std::string number = std::to_string(index + 1);
    view_.AppendDeviceList(number + "->IP=" + ipv4::ToDotted(sender) +
                           "   Name=" + NameText(device) + "\r\n");
    entryDevices_.push_back(index);
    view_.AddDeviceNumber(number);
    // The first entry of the list, also the first after a "Clear", is the one the box shows:
    // the device address follows it, so that Connect reaches the device whose number is shown.
    if (entryDevices_.size() == 1) {
        view_.SelectDeviceNumber(0);
        view_.SetAddress(netctl::kDeviceAddress, sender);
    }
}
