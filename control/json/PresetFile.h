#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "control/main/DeviceName.h"
#include "control/main/DeviceState.h"

// A preset: the routing, the EDID settings and the name of one device, kept in a JSON file that
// `lumarixctl preset` and Lumarix both read and write:
//
//   { "format": "lumarix-preset", "version": 1,
//     "name": "Lobby",
//     "routes": [1, 2, 3, 4, 5, 6, 7, 8],              input number of outputs 1-8
//     "inputs": [ { "mode_code": 1, "options": 2, "mode": "4K2K@30Hz" }, ... ] }   inputs 1-8
//
// "mode" is for the reader only; "mode_code" and "options" are what the device gets. A file of
// a later version is refused rather than half understood.
struct Preset {
    static constexpr int kVersion = 1;

    DeviceNameBytes name{};
    std::array<int, 8> routing{};  // input index 0-7 of outputs 1-8
    std::array<InputEdidSetting, 8> edid{};

    static Preset FromDevice(const DeviceState& device);
};

// Why a preset cannot be written to `path`: something other than a regular file stands there
// (a device node, a FIFO, a directory), which replacing it through a temporary file would
// destroy. Empty when nothing or a regular file (also behind a symbolic link) stands there.
std::string PresetTargetProblem(const std::string& path);
// Writes the file (replacing it through a temporary file); false with the reason.
bool SavePreset(const Preset& preset, const std::string& path, std::string& error);
// Reads and checks a file; no value, with the reason, for a file that is not a preset.
std::optional<Preset> LoadPreset(const std::string& path, std::string& error);
// The same for a file's text, and the text that SavePreset writes.
std::optional<Preset> ParsePreset(std::string_view text, std::string& error);
std::string PresetText(const Preset& preset);

// One write that brings the device to the preset.
struct PresetWrite {
    enum class Kind { Route, Edid, Name };
    Kind kind;
    int number;               // output (Route) or input (Edid) 1-8; 0 for the name
    std::string description;  // "output 6: input 2 -> input 3"
};

// What differs between the preset and the device, in the order to write it: routes, EDID
// settings, the name.
std::vector<PresetWrite> PresetDifferences(const Preset& preset, const DeviceState& device);
