#pragma once

#include <cstdint>
#include <string>

// Control identifiers of the network page ("Net Config").
namespace netctl {
constexpr int kDeviceNumber = 1000;  // combo box of device numbers
constexpr int kSocketButton = 1001;  // "Connect" / "Disconnect" of the socket
constexpr int kSearch = 1039;
constexpr int kLocalAddress = 1082;
constexpr int kLocalPort = 1083;
constexpr int kDeviceAddress = 1084;
constexpr int kDevicePort = 1085;  // never shown
constexpr int kDeviceList = 1088;
constexpr int kDeviceButton = 1089;  // "Connect" / "Disconnect" of the device
constexpr int kDeviceGroup = 1090;
constexpr int kClear = 1091;
constexpr int kDevicePortLabel = 1093;  // never shown
constexpr int kDeviceNumberLabel = 1094;
constexpr int kDeviceAddressLabel = 1095;
constexpr int kBrowser = 1110;  // "IE"
}  // namespace netctl

// What the network page's logic shows and reads, by control identifier.
class INetConnectView {
public:
    virtual ~INetConnectView() = default;
    virtual void SetEnabled(int id, bool enabled) = 0;
    virtual void SetVisible(int id, bool visible) = 0;
    virtual void SetCaption(int id, const std::string& caption) = 0;
    // Address controls 1082 and 1084; blank fields read as 0.
    virtual std::uint32_t Address(int id) const = 0;
    virtual void SetAddress(int id, std::uint32_t address) = 0;
    // Edits 1083, 1085 and the device list 1088 (UTF-8, lines ending in "\r\n").
    virtual std::string Text(int id) const = 0;
    virtual void SetText(int id, const std::string& text) = 0;
    virtual void AppendDeviceList(const std::string& text) = 0;
    // Combo box 1000.
    virtual void ClearDeviceNumbers() = 0;
    virtual void AddDeviceNumber(const std::string& number) = 0;
    virtual void SelectDeviceNumber(int entry) = 0;
};
