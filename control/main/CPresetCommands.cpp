/*
 * Carries out the two preset commands on the device state the program holds. Saving uses that
 * state alone and asks for no link. Loading goes through a chain of checks, each of which can end
 * the command: link, running load, file choice, file contents, differences, the operator's answer.
 * Only then are the preset and its list of writes handed to the loader, which carries on by itself
 * after the command returns.
 */
#include "control/main/CPresetCommands.h"

#include <string>
#include <vector>

#include "common/ui/MessageBoxes.h"
#include "control/edid/EdidControls.h"
#include "control/json/PresetFile.h"
#include "control/main/CPresetLoad.h"
#include "control/main/LinkState.h"

namespace {

const FileOpenRequest kPresetFiles{"json", "preset.json",
                                   "Preset Files (*.json)|*.json|All Files (*.*)|*.*||"};

// An EDID setting as the EDID page shows it: the mode's list text, then the captions of the
// boxes and audio buttons that are set ("4K2K@30Hz with HDR, 36Bit, 2.0 CH").
std::string EdidSettingWords(const InputEdidSetting& setting) {
    // A mode outside the list is shown by number instead of indexing past the table: -1 reads
    // "mode -1".
    std::string words = setting.mode >= 0 && setting.mode < static_cast<int>(kEdidModeTexts.size())
                            ? kEdidModeTexts[static_cast<std::size_t>(setting.mode)]
                            : "mode " + std::to_string(setting.mode);
    // The first caption set is joined with " with "; add then switches to ", " for those after it,
    // boxes before audio.
    const char* separator = " with ";
    auto add = [&](int mask, const char* caption) {
        if ((setting.options & mask) != 0) {
            words += separator;
            words += caption;
            separator = ", ";
        }
    };
    for (const auto& box : kEdidOptionBoxes) {
        add(box.mask, box.caption);
    }
    for (const auto& audio : kEdidAudioChoices) {
        add(audio.mask, audio.caption);
    }
    return words;
}

// Only an EDID write gets its text here, as old setting -> new setting; the other kinds bring
// their own description.
std::string Described(const PresetWrite& write, const Preset& preset, const DeviceState& device) {
    if (write.kind != PresetWrite::Kind::Edid) {
        return write.description;
    }
    // Inputs count from 1 and the arrays from 0, so input 1 is edid[0].
    const auto index = static_cast<std::size_t>(write.number - 1);
    return "input " + std::to_string(write.number) +
           " EDID: " + EdidSettingWords(device.edid[index]) + " -> " +
           EdidSettingWords(preset.edid[index]);
}

}  // namespace

void CPresetCommands::SavePreset() {
    const auto path = boxes_.ChooseFileToSave(kPresetFiles);
    if (!path) {
        return;
    }
    std::string error;
    // The leading :: picks the free function; the bare name would find this method.
    if (!::SavePreset(Preset::FromDevice(device_), *path, error)) {
        boxes_.ShowMessage("The preset could not be saved.", error);
    }
}

void CPresetCommands::LoadPreset() {
    if (links_.serialOpen == 0 && links_.networkOn == 0) {
        boxes_.ShowMessage("Device is not connected!");
        return;
    }
    // Start replaces the loader's preset and list, so a second load must not begin while one is
    // under way.
    if (load_.Running()) {
        boxes_.ShowMessage("A preset is still being loaded.");
        return;
    }
    const auto path = boxes_.ChooseFileToOpen(kPresetFiles);
    if (!path) {
        return;
    }
    std::string error;
    const auto preset = ::LoadPreset(*path, error);
    if (!preset) {
        boxes_.ShowMessage("The preset could not be loaded.", error);
        return;
    }
    // The comparison is with the state held in the program; nothing is read from the device here.
    const std::vector<PresetWrite> writes = PresetDifferences(*preset, device_);
    if (writes.empty()) {
        boxes_.ShowMessage("The device already matches the preset: nothing to write.");
        return;
    }
    std::string question = "Write " + std::to_string(writes.size()) +
                           (writes.size() == 1 ? " setting" : " settings") +
                           " that differ from the device?";
    for (const PresetWrite& write : writes) {
        question += "\n  " + Described(write, *preset, device_);
    }
    if (!boxes_.AskYesNoDefaultNo(question)) {
        return;
    }
    load_.Start(*preset, writes);
}
