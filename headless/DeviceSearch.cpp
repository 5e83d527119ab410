#include "headless/DeviceSearch.h"

#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <map>

#include "common/qt/QtTimerHost.h"
#include "control/json/StateJson.h"
#include "control/main/DeviceName.h"
#include "control/main/DeviceState.h"
#include "control/main/LinkState.h"
#include "control/network/CNetConnectPage.h"
#include "control/network/PosixLocalHost.h"
#include "headless/PageViews.h"
#include "headless/PosixUdpSocket.h"

namespace {

// Keeps what the page writes into its controls, and gives it back when the page reads them.
class StoredNetConnectView : public INetConnectView {
public:
    void SetEnabled(int, bool) override {}
    void SetVisible(int, bool) override {}
    void SetCaption(int, const std::string&) override {}
    // A control that was never written reads as 0, and Text gives an empty string.
    std::uint32_t Address(int id) const override {
        const auto it = addresses_.find(id);
        return it == addresses_.end() ? 0 : it->second;
    }
    void SetAddress(int id, std::uint32_t address) override { addresses_[id] = address; }
    std::string Text(int id) const override {
        const auto it = texts_.find(id);
        return it == texts_.end() ? std::string() : it->second;
    }
    void SetText(int id, const std::string& text) override { texts_[id] = text; }
    void AppendDeviceList(const std::string& text) override { texts_[netctl::kDeviceList] += text; }
    void ClearDeviceNumbers() override {}
    void AddDeviceNumber(const std::string&) override {}
    void SelectDeviceNumber(int) override {}

private:
    std::map<int, std::uint32_t> addresses_;
    std::map<int, std::string> texts_;
};

// The machine as the page sees it, with the local address given on the command line in place
// of the page's own choice.
class GivenLocalHost : public ILocalHost {
public:
    explicit GivenLocalHost(std::optional<std::uint32_t> address) : address_(address) {}
    std::string HostName() override { return machine_.HostName(); }
    std::vector<std::uint32_t> ResolveHostName(const std::string& name) override {
        // Both lookups give the same single address, so the page finds no other to choose,
        // whichever of them it asks.
        return address_ ? std::vector<std::uint32_t>{*address_} : machine_.ResolveHostName(name);
    }
    std::vector<std::uint32_t> InterfaceAddresses() override {
        return address_ ? std::vector<std::uint32_t>{*address_} : machine_.InterfaceAddresses();
    }

private:
    std::optional<std::uint32_t> address_;
    PosixLocalHost machine_;
};

// One object fills three roles of the page; SendFrame returns false, so no frame is reported as
// sent.
class NoSink : public INetworkTextSink, public IUrlOpener, public IFrameSender {
public:
    void FeedNetworkText(std::string_view) override {}
    void OpenUrl(const std::string&) override {}
    bool SendFrame(const std::string&) override { return false; }
};

}  // namespace

SearchOutcome SearchDevices(std::optional<std::uint32_t> localAddress, int waitMs) {
    SearchOutcome outcome;
    DeviceState device;
    LinkState links;
    NoSink sink;
    HeadlessBoxes boxes([&outcome](const std::string& text) { outcome.messages.push_back(text); });
    PageContext context{device, links, sink, boxes};
    StoredNetConnectView view;
    PosixUdpSocket socket;
    GivenLocalHost host(localAddress);
    struct Timers : ITimerClient {
        void OnTimer(int) override {}
    } idle;
    QtTimerHost timers(idle);
    // Declared after everything it is handed, so it is destroyed first and its references stay
    // valid throughout.
    CNetConnectPage page(context, timers, view, {socket, sink, host, sink});
    page.InitPage();
    // A port of the system's choosing: a window of Lumarix may hold 5001. The devices answer
    // to the sender's port.
    view.SetText(netctl::kLocalPort, "0");
    page.ToggleSocket();
    // Read before the check, so that a failed search also reports the address that was tried.
    outcome.localAddress = view.Address(netctl::kLocalAddress);
    if (!page.IsSocketOpen()) {
        // The last message is taken as the reason, being the one nearest to the failure.
        outcome.error =
            outcome.messages.empty() ? "the UDP socket did not open" : outcome.messages.back();
        return outcome;
    }
    page.SearchDevice();
    // Blocks here for the full waitMs, even if answers come early; the loop is what lets the
    // socket's events be handled.
    QEventLoop loop;
    QTimer::singleShot(waitMs, &loop, &QEventLoop::quit);
    loop.exec();
    int number = 0;
    for (const FoundDevice& found : page.Devices()) {
        // The name ends at its first zero byte, or fills the whole field when there is none. Only
        // that part is copied into a zeroed buffer, so bytes left behind the zero don't reach
        // NameText.
        const auto end = std::find(found.name.begin(), found.name.end(), 0);
        DeviceNameBytes name{};
        std::copy(found.name.begin(), end, name.begin());
        outcome.devices.push_back({++number, found.address, NameText(name)});
    }
    page.ToggleSocket();
    // True even with no devices: ok tells that the search ran, not that it found something.
    outcome.ok = true;
    return outcome;
}
