#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

// What the system knows about the serial adapter behind a device: the properties that udev
// gives it, the same ones the names in /dev/serial/by-id are made from.
struct AdapterInfo {
    std::string devicePath;    // the device node, "/dev/ttyUSB0"
    std::string byIdPath;      // its name in /dev/serial/by-id, stable across plug orders
    std::string vendor;        // "FTDI"
    std::string product;       // "FT232R USB UART"
    std::string serialNumber;  // "A50285BI"
    std::string vendorId;      // "0403"
    std::string productId;     // "6001"
    std::string interface;     // the interface of a multi-port adapter, "00"
    bool operator==(const AdapterInfo&) const = default;
};

// The adapter behind `devicePath` (a device node or any link to one: a comN link, a by-id
// name); none when udev knows no terminal device there (a pseudo-terminal, a file, /dev/null).
std::optional<AdapterInfo> LookUpAdapter(const std::string& devicePath);

// Every serial adapter that has a name in /dev/serial/by-id, in the order of their device nodes.
std::vector<AdapterInfo> ListAdapters();

// One line for an operator: "FTDI FT232R USB UART (0403:6001), serial A50285BI"; empty when
// nothing is known beyond the device path.
std::string AdapterDescription(const AdapterInfo& adapter);

namespace adapterinfo::detail {

// The adapter as udev's properties describe it (ID_VENDOR_ENC, ID_MODEL_ENC, ID_SERIAL_SHORT,
// ID_VENDOR_ID, ID_MODEL_ID, ID_USB_INTERFACE_NUM, with the plain and database names as
// fallbacks).
AdapterInfo FromProperties(const std::string& devicePath,
                           const std::map<std::string, std::string>& properties);

// udev's escaped form of a text: "\x20" stands for a blank.
std::string DecodeUdevText(const std::string& text);

// The entry of `byIdDir` that names the same device as `devicePath`, or empty.
std::string ByIdPath(const std::string& devicePath, const std::string& byIdDir);

}  // namespace adapterinfo::detail
