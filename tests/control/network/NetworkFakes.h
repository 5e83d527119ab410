#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "control/main/PageOperations.h"
#include "control/network/LocalHost.h"
#include "control/network/NetConnectView.h"
#include "control/network/UdpSocket.h"
#include "control/network/UrlOpener.h"

// A socket that records what is sent and lets the test deliver datagrams.
class FakeUdpSocket : public IUdpSocket {
public:
    struct Sent {
        std::string text;
        std::uint32_t address;
        std::uint16_t port;
    };

    // A non-zero openError comes back unchanged and leaves the socket's state as it was, so a test
    // can play a failed open.
    int Open(std::uint32_t address, std::uint16_t port) override {
        if (openError != 0) {
            return openError;
        }
        open = true;
        boundAddress = address;
        boundPort = port;
        return 0;
    }
    void Close() override { open = false; }
    bool IsOpen() const override { return open; }
    // The flag is kept even while the socket is closed; only the result tells the caller that it
    // was.
    bool SetBroadcast(bool on) override {
        broadcast = on;
        return open;
    }
    // Only datagrams sent while open are recorded. The text is copied because a string_view does
    // not own its characters.
    bool SendTo(std::string_view datagram, std::uint32_t address, std::uint16_t port) override {
        if (open) {
            sent.push_back({std::string(datagram), address, port});
        }
        return open;
    }
    void SetReceiveHandler(ReceiveHandler handler) override { receive = std::move(handler); }

    // Runs the handler on the caller's stack and does not look at the open flag. SetReceiveHandler
    // must have been called first.
    void Deliver(std::string_view datagram, std::uint32_t sender, std::uint16_t port = 5000) {
        receive(datagram, sender, port);
    }
    std::vector<std::string> SentTexts() const {
        std::vector<std::string> texts;
        for (const auto& s : sent) {
            texts.push_back(s.text);
        }
        return texts;
    }

    int openError = 0;
    bool open = false;
    bool broadcast = false;
    std::uint32_t boundAddress = 0;
    std::uint16_t boundPort = 0;
    std::vector<Sent> sent;
    ReceiveHandler receive;
};

class FakeLocalHost : public ILocalHost {
public:
    std::string HostName() override { return name; }
    // Only the host's own name resolves; any other name gives an empty list.
    std::vector<std::uint32_t> ResolveHostName(const std::string& host) override {
        return host == name ? resolved : std::vector<std::uint32_t>{};
    }
    std::vector<std::uint32_t> InterfaceAddresses() override { return interfaces; }

    std::string name = "bench-pc";
    std::vector<std::uint32_t> resolved;
    std::vector<std::uint32_t> interfaces;
};

class RecordingUrlOpener : public IUrlOpener {
public:
    void OpenUrl(const std::string& url) override { urls.push_back(url); }
    std::vector<std::string> urls;
};

class RecordingTextSink : public INetworkTextSink {
public:
    void FeedNetworkText(std::string_view datagram) override { texts.emplace_back(datagram); }
    std::vector<std::string> texts;
};

// The page's controls as plain values; every control starts enabled and visible.
class FakeNetConnectView : public INetConnectView {
public:
    void SetEnabled(int id, bool on) override { disabled[id] = !on; }
    void SetVisible(int id, bool on) override { hidden[id] = !on; }
    void SetCaption(int id, const std::string& caption) override { captions[id] = caption; }
    std::uint32_t Address(int id) const override {
        const auto it = addresses.find(id);
        return it == addresses.end() ? 0 : it->second;
    }
    void SetAddress(int id, std::uint32_t address) override { addresses[id] = address; }
    std::string Text(int id) const override {
        const auto it = texts.find(id);
        return it == texts.end() ? std::string() : it->second;
    }
    void SetText(int id, const std::string& text) override { texts[id] = text; }
    // The device list shares the map with the other texts, so Text() on its id returns everything
    // appended since the last SetText().
    void AppendDeviceList(const std::string& text) override { texts[netctl::kDeviceList] += text; }
    // With no entries left, -1 marks that nothing is selected.
    void ClearDeviceNumbers() override {
        numbers.clear();
        selected = -1;
    }
    // As a combo box does, the first entry added to an empty list becomes the current one.
    void AddDeviceNumber(const std::string& number) override {
        numbers.push_back(number);
        if (numbers.size() == 1) {
            selected = 0;
        }
    }
    void SelectDeviceNumber(int entry) override { selected = entry; }

    // The map holds the inverse of the enabled flag, and a control that was never set has no
    // entry, which counts as enabled. The count comes first because at() throws on a missing key.
    bool Enabled(int id) const { return !disabled.count(id) || !disabled.at(id); }
    bool Visible(int id) const { return !hidden.count(id) || !hidden.at(id); }
    std::string Caption(int id) const { return captions.count(id) ? captions.at(id) : ""; }

    std::map<int, bool> disabled;
    std::map<int, bool> hidden;
    std::map<int, std::string> captions;
    std::map<int, std::uint32_t> addresses;
    std::map<int, std::string> texts;
    std::vector<std::string> numbers;
    int selected = -1;
};
