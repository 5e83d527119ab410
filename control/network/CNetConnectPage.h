#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/link/LinkStatus.h"
#include "common/protocol/TrafficLog.h"
#include "common/settings/SettingsStore.h"
#include "common/ui/TimerHost.h"
#include "control/main/PageOperations.h"
#include "control/network/LocalHost.h"
#include "control/network/NetConnectView.h"
#include "control/network/SearchAnswerDecoder.h"
#include "control/network/UdpSocket.h"
#include "control/network/UrlOpener.h"

// A device that answered the search.
struct FoundDevice {
    std::uint32_t address = 0;
    std::array<std::uint8_t, 16> name{};  // first 15 name bytes, then zero
};

// What the network page reaches beyond the page context.
struct NetConnectLinks {
    IUdpSocket& socket;
    INetworkTextSink& networkText;  // the main dialog's FeedNetworkText
    ILocalHost& localHost;
    IUrlOpener& browser;
};

// The "Net Config" page: opens the UDP socket on the PC's own address, searches the network for
// switchers by broadcast, connects to one, carries every page's frames to it while connected and
// polls its change stamp once a second.
class CNetConnectPage : public INetConnectPageOps, public ITimerClient {
public:
    static constexpr int kPollTimer = 1;
    static constexpr int kPollPeriodMs = 1000;
    static constexpr std::uint16_t kDevicePort = 5000;
    static constexpr std::size_t kMaxDevices = 300;
    static constexpr std::size_t kMaxDatagram = 2048;

    CNetConnectPage(PageContext& context, ITimerHost& timers, INetConnectView& view,
                    NetConnectLinks links);
    ~CNetConnectPage() override;
    CNetConnectPage(const CNetConnectPage&) = delete;
    CNetConnectPage& operator=(const CNetConnectPage&) = delete;

    // Before InitPage: the local address and port of the last socket and the last device
    // address are remembered there and filled in again (an address no interface carries now is
    // left out).
    void RememberIn(ISettingsStore& store) { memory_ = &store; }
    // The status line of the UDP device: connect, its datagrams, disconnect.
    void ShowLinkStatusIn(CLinkStatus& status) { linkStatus_ = &status; }
    // Every frame the page sends (the search, the poll, the re-reads and every page's frames
    // through SendUdpFrame) goes to `log` while it is open.
    void LogTrafficIn(CTrafficLog& log) { traffic_ = &log; }

    void InitPage();

    // Operator actions.
    void ToggleSocket();                 // 1001
    void SearchDevice();                 // 1039
    void ClearDeviceList();              // 1091
    void SelectDeviceNumber(int entry);  // 1000
    void ToggleDevice();                 // 1089
    void OpenDevicePage();               // 1110

    // INetConnectPageOps
    void RequestFullStateUdp() override;
    void SendUdpFrame(const std::string& text) override;
    void PollChangeStamp();

    void OnTimer(int id) override;

    bool IsSocketOpen() const { return socketOpen_; }
    bool IsSearching() const { return searching_; }
    std::uint32_t DeviceAddress() const { return deviceAddress_; }
    const std::vector<FoundDevice>& Devices() const { return devices_; }

private:
    // The local-address step: `kept` when an interface carries it, else the PC's own first
    // address.
    void ShowLocalAddress(std::uint32_t kept = 0);
    void RestoreRemembered();
    void OpenSocket();
    void CloseSocket();
    void SetDeviceGroupVisible(bool visible);
    void SetDeviceChoiceEnabled(bool enabled);
    void OnDatagram(std::string_view datagram, std::uint32_t sender);
    void AddFoundDevice(std::uint32_t sender, const SearchAnswerDecoder& answer);
    // The one way text leaves by UDP.
    void SendDatagram(const std::string& text, std::uint32_t address);

    PageContext& context_;
    ITimerHost& timers_;
    INetConnectView& view_;
    NetConnectLinks links_;

    bool socketOpen_ = false;
    bool searching_ = false;
    bool deviceLimitShown_ = false;  // the full-table box, once per search
    std::uint32_t deviceAddress_ = 0xFFFFFFFFu;
    std::vector<FoundDevice> devices_;
    std::vector<std::size_t> entryDevices_;  // device table index of each combo entry
    SearchAnswerDecoder decoder_;
    ISettingsStore* memory_ = nullptr;   // not owned
    CLinkStatus* linkStatus_ = nullptr;  // not owned
    CTrafficLog* traffic_ = nullptr;     // not owned
};
