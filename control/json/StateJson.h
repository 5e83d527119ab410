#pragma once

#include <QJsonObject>
#include <optional>
#include <string>
#include <vector>

#include "control/main/DeviceName.h"
#include "control/main/DeviceState.h"

// The device's state as one JSON object, the form that `lumarixctl status --json` prints and
// the MQTT bridge publishes:
//   name      the device name (NameText), or null when UnknownFields lists it
//   routes    8 input numbers 1-8, output 1 first (null for an index that names no input)
//   inputs    8 objects: mode (the EDID page's text, null outside the list), mode_code,
//             options (the bit set), hdr, 3d, deep_color ([30, 36, 48] as set), audio ("7.1",
//             "5.1", "2.0" as the page shows it, or null)
//   network   mac ("00:11:22:33:44:55"), address, mask, gateway (dotted), dhcp (bool, or null
//             for a value other than 0 and 1)
//   debug     true (on), false (off) or null (unknown)
QJsonObject StateJson(const DeviceState& state, std::optional<bool> debugOn);
QJsonObject InputJson(const InputEdidSetting& setting);

// The name as the programs without a window show it: the text up to the first zero byte,
// without the blanks that pad the 16-byte field (the windows show the field as it is).
std::string NameText(const DeviceNameBytes& name);
// The fields whose reported value lies outside what they can hold, in the order of the state:
// "name" (control characters, or every byte 0xff as an erased field reads), "route of output
// N", "mode of input N", "DHCP", "debug".
std::vector<std::string> UnknownFields(const DeviceState& state, std::optional<bool> debugOn);
// The same for one input's EDID setting: "mode of input N", or nothing.
std::vector<std::string> UnknownFields(int input, const InputEdidSetting& setting);

// The audio layout the EDID page shows for an option set ("2.0" first, as its radio buttons
// pick), or none.
std::optional<const char*> AudioText(int options);
// The mode's text in the EDID page's list, or none outside it.
std::optional<const char*> ModeText(int mode);
