#pragma once

#include <map>
#include <memory>

#include "common/qt/QtTimerHost.h"
#include "control/main/DeferredPage.h"
#include "control/network/CNetConnectPage.h"
#include "control/network/CUdpSocket.h"
#include "control/network/DeferredNetConnectView.h"

class LinkStatusLine;
class QComboBox;
class QPlainTextEdit;

// What the page asks of the machine: its own addresses and the browser. Tests give fakes.
struct NetConnectSystem {
    std::unique_ptr<ILocalHost> localHost;
    std::unique_ptr<IUrlOpener> browser;
};

// The "Net Config" tab: the PC's address and port with the socket's Connect, and the device
// group with search, device list, device number, device Connect, "Clear" and "IE".
class NetConnectPageWidget : public DeferredPage, public INetConnectView, private ITimerClient {
    Q_OBJECT
public:
    NetConnectPageWidget(PageContext& context, INetworkTextSink& networkText,
                         QWidget* parent = nullptr, PageBuild build = PageBuild::Now);
    NetConnectPageWidget(PageContext& context, INetworkTextSink& networkText,
                         NetConnectSystem system, QWidget* parent = nullptr,
                         PageBuild build = PageBuild::Now);

    CNetConnectPage& Page() { return page_; }
    CUdpSocket& Socket() { return socket_; }
    // The page's status line of the UDP device; it exists before the page is built.
    CLinkStatus& LinkStatus();

    void SetEnabled(int id, bool enabled) override;
    void SetVisible(int id, bool visible) override;
    void SetCaption(int id, const std::string& caption) override;
    std::uint32_t Address(int id) const override;
    void SetAddress(int id, std::uint32_t address) override;
    std::string Text(int id) const override;
    void SetText(int id, const std::string& text) override;
    void AppendDeviceList(const std::string& text) override;
    void ClearDeviceNumbers() override;
    void AddDeviceNumber(const std::string& number) override;
    void SelectDeviceNumber(int entry) override;

private:
    void OnTimer(int id) override { page_.OnTimer(id); }
    void BuildControls() override;
    template <class Widget>
    Widget* Add(int id, Widget* widget);
    QWidget* Control(int id) const;

    std::map<int, QWidget*> controls_;
    QPlainTextEdit* deviceList_ = nullptr;
    QComboBox* deviceNumbers_ = nullptr;
    LinkStatusLine* status_ = nullptr;
    NetConnectSystem system_;
    CUdpSocket socket_;
    QtTimerHost timers_{*this};
    DeferredNetConnectView view_;  // the page's view; these controls once built
    CNetConnectPage page_;
};
