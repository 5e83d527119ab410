/*
 * Finds out through libudev which serial adapter is behind a device. LookUpAdapter starts from one
 * path and ListAdapters from all terminal devices; both pass each udev device to Describe. That
 * collects the udev properties, fills gaps from sysfs, has FromProperties pick the fields, and
 * then looks for the by-id name. Nothing is kept between calls: each opens its own udev context.
 */
#include "common/serial/AdapterInfo.h"

#include <libudev.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace {

constexpr const char* kByIdDir = "/dev/serial/by-id";

struct UdevDeleter {
    void operator()(udev* u) const { udev_unref(u); }
    void operator()(udev_device* d) const { udev_device_unref(d); }
    void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
};
using Udev = std::unique_ptr<udev, UdevDeleter>;
using UdevDevice = std::unique_ptr<udev_device, UdevDeleter>;
using UdevEnumerate = std::unique_ptr<udev_enumerate, UdevDeleter>;

// libudev returns null for a missing value, and a std::string must not be built from null.
std::string Text(const char* value) {
    return value != nullptr ? value : "";
}

// Without a running udev daemon a device has no ID_* properties; the USB device above it still
// has the same values as attributes in sysfs.
void AddUsbAttributes(udev_device* device, std::map<std::string, std::string>& properties) {
    // The parent belongs to `device`, so it is not unreferenced here.
    udev_device* usb = udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_device");
    if (usb == nullptr) {
        return;
    }
    static constexpr std::pair<const char*, const char*> kAttributes[] = {
        {"ID_VENDOR_ID", "idVendor"}, {"ID_MODEL_ID", "idProduct"},  {"ID_VENDOR", "manufacturer"},
        {"ID_MODEL", "product"},      {"ID_SERIAL_SHORT", "serial"},
    };
    for (const auto& [property, attribute] : kAttributes) {
        // Only absent properties are filled in; a value from udev, even an empty one, stays.
        if (properties.count(property) == 0) {
            if (const char* value = udev_device_get_sysattr_value(usb, attribute)) {
                properties[property] = value;
            }
        }
    }
}

AdapterInfo Describe(udev_device* device) {
    std::map<std::string, std::string> properties;
    for (udev_list_entry* e = udev_device_get_properties_list_entry(device); e != nullptr;
         e = udev_list_entry_get_next(e)) {
        properties[Text(udev_list_entry_get_name(e))] = Text(udev_list_entry_get_value(e));
    }
    AddUsbAttributes(device, properties);
    const std::string node = Text(udev_device_get_devnode(device));
    AdapterInfo info = adapterinfo::detail::FromProperties(node, properties);
    for (udev_list_entry* e = udev_device_get_devlinks_list_entry(device); e != nullptr;
         e = udev_list_entry_get_next(e)) {
        const std::string link = Text(udev_list_entry_get_name(e));
        // The added slash matches entries inside the directory only, not a sibling whose name
        // merely begins the same way.
        if (link.rfind(std::string(kByIdDir) + "/", 0) == 0) {
            info.byIdPath = link;
            break;
        }
    }
    // udev may list no links for the device; the directory itself is then searched for one that
    // leads to it.
    if (info.byIdPath.empty()) {
        info.byIdPath = adapterinfo::detail::ByIdPath(node, kByIdDir);
    }
    return info;
}

}  // namespace

std::optional<AdapterInfo> LookUpAdapter(const std::string& devicePath) {
    struct stat info {};
    // stat() follows links, so a link to a device gives the number of the node it leads to, and
    // udev is asked by that number rather than by name.
    if (devicePath.empty() || ::stat(devicePath.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) {
        return std::nullopt;
    }
    const Udev context(udev_new());
    if (!context) {
        return std::nullopt;
    }
    const UdevDevice device(udev_device_new_from_devnum(context.get(), 'c', info.st_rdev));
    // Other character devices get this far too: /dev/null passes the check above but is no tty.
    if (!device || Text(udev_device_get_subsystem(device.get())) != "tty") {
        return std::nullopt;
    }
    AdapterInfo adapter = Describe(device.get());
    if (adapter.devicePath.empty()) {
        adapter.devicePath = devicePath;
    }
    return adapter;
}

std::vector<AdapterInfo> ListAdapters() {
    std::vector<AdapterInfo> adapters;
    const Udev context(udev_new());
    // Without a context the list is null as well, so the one check below covers both failures.
    const UdevEnumerate list(context ? udev_enumerate_new(context.get()) : nullptr);
    if (!list) {
        return adapters;
    }
    udev_enumerate_add_match_subsystem(list.get(), "tty");
    udev_enumerate_scan_devices(list.get());
    for (udev_list_entry* e = udev_enumerate_get_list_entry(list.get()); e != nullptr;
         e = udev_list_entry_get_next(e)) {
        const UdevDevice device(
            udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(e)));
        if (!device || udev_device_get_devnode(device.get()) == nullptr) {
            continue;
        }
        AdapterInfo adapter = Describe(device.get());
        // The tty subsystem also holds consoles and the like; a by-id name is what picks out the
        // adapters.
        if (!adapter.byIdPath.empty()) {
            adapters.push_back(std::move(adapter));
        }
    }
    // Paths compare as text, so /dev/ttyUSB10 comes before /dev/ttyUSB2.
    std::sort(adapters.begin(), adapters.end(), [](const AdapterInfo& a, const AdapterInfo& b) {
        return a.devicePath < b.devicePath;
    });
    return adapters;
}

std::string AdapterDescription(const AdapterInfo& adapter) {
    std::string text = adapter.vendor;
    if (!adapter.product.empty()) {
        text += (text.empty() ? "" : " ") + adapter.product;
    }
    // The ids are shown as a pair or not at all. Each separator depends on whether text precedes
    // it: a serial number alone reads "serial A1", after the ids "(0403:6001), serial A1".
    if (!adapter.vendorId.empty() && !adapter.productId.empty()) {
        text +=
            (text.empty() ? "" : " ") + ("(" + adapter.vendorId + ":" + adapter.productId + ")");
    }
    if (!adapter.serialNumber.empty()) {
        text += (text.empty() ? "serial " : ", serial ") + adapter.serialNumber;
    }
    return text;
}

namespace adapterinfo::detail {

std::string DecodeUdevText(const std::string& text) {
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The escape needs four characters, the last at i + 3. "a\x20b" becomes "a b", while a
        // cut-off "\x2" is copied as it stands.
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 3]))) {
            decoded += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
            // With the loop's own step this passes all four characters.
            i += 3;
        } else {
            decoded += text[i];
        }
    }
    // udev pads some names with blanks; they say nothing.
    const auto first = decoded.find_first_not_of(' ');
    const auto last = decoded.find_last_not_of(' ');
    return first == std::string::npos ? std::string() : decoded.substr(first, last - first + 1);
}

AdapterInfo FromProperties(const std::string& devicePath,
                           const std::map<std::string, std::string>& properties) {
    // Returns the first value that is present and not empty, in the order of `keys`.
    const auto first = [&properties](std::initializer_list<const char*> keys, bool encoded) {
        for (const char* key : keys) {
            if (const auto it = properties.find(key);
                it != properties.end() && !it->second.empty()) {
                return encoded ? DecodeUdevText(it->second) : it->second;
            }
        }
        return std::string();
    };
    AdapterInfo info;
    info.devicePath = devicePath;
    // The encoded names come first because udev replaces blanks with underscores in the plain
    // ones.
    info.vendor = first({"ID_VENDOR_ENC", "ID_VENDOR", "ID_VENDOR_FROM_DATABASE"}, true);
    info.product = first({"ID_MODEL_ENC", "ID_MODEL", "ID_MODEL_FROM_DATABASE"}, true);
    info.serialNumber = first({"ID_SERIAL_SHORT"}, false);
    info.vendorId = first({"ID_VENDOR_ID"}, false);
    info.productId = first({"ID_MODEL_ID"}, false);
    info.interface = first({"ID_USB_INTERFACE_NUM"}, false);
    return info;
}

std::string ByIdPath(const std::string& devicePath, const std::string& byIdDir) {
    std::error_code ec;
    // Both sides are resolved to their final path, so `devicePath` may itself be a link.
    const fs::path device = fs::canonical(devicePath, ec);
    if (ec) {
        return {};
    }
    std::vector<std::string> names;
    // With an error code, a missing or unreadable directory ends the loop instead of throwing.
    for (fs::directory_iterator it(byIdDir, ec), end; !ec && it != end; it.increment(ec)) {
        // Kept apart from `ec`, so that a dangling link is skipped without ending the search.
        std::error_code linkEc;
        if (fs::canonical(it->path(), linkEc) == device && !linkEc) {
            names.push_back(it->path().string());
        }
    }
    // The same name every time, whatever order the directory lists them in.
    std::sort(names.begin(), names.end());
    return names.empty() ? std::string() : names.front();
}

}  // namespace adapterinfo::detail
