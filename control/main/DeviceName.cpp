/*
 * Converts names between typed UTF-8 and the device's fixed Latin-1 bytes, and tells whether a
 * name survives that.
 */
#include "control/main/DeviceName.h"

#include <algorithm>

#include "common/text/Latin1.h"

DeviceNameBytes DeviceNameFromText(std::string_view utf8) {
    const std::string bytes = latin1::FromUtf8(utf8);
    DeviceNameBytes name{};
    for (std::size_t i = 0; i < name.size(); ++i) {
        // "Hall" becomes its four bytes and twelve spaces.
        name[i] = i < bytes.size() ? static_cast<std::uint8_t>(bytes[i]) : ' ';
    }
    return name;
}

std::string DeviceNameText(const DeviceNameBytes& name) {
    const auto end = std::find(name.begin(), name.end(), 0);
    return latin1::ToUtf8(std::string(name.begin(), end));
}

bool DeviceNameKeepsText(std::string_view utf8) {
    const std::string bytes = latin1::FromUtf8(utf8);
    // Converting back exposes replaced characters: a '?' put in for one no longer equals the typed
    // text.
    return bytes.size() <= DeviceNameBytes{}.size() && latin1::ToUtf8(bytes) == utf8;
}
