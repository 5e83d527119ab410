#pragma once

#include <optional>
#include <string>

#include "common/settings/SettingsStore.h"

// The settings both programs remember, each with what makes a stored value fit. A value that
// does not fit (edited by hand, from another version, of a port or folder that is gone) reads as
// none: the program then starts as it would without it, and says nothing.
namespace remembered {

// The COM number last connected, 1-30.
std::optional<unsigned> ComPort(const ISettingsStore& store);
void SetComPort(ISettingsStore& store, unsigned comNumber);

// Bootfeed's firmware file last chosen or sent: its path when it is still a file, and the folder
// the file dialog opens in when that folder is still there. Setting a path that names no file
// keeps the file remembered before.
std::optional<std::string> FirmwareFile(const ISettingsStore& store);
std::optional<std::string> FirmwareFolder(const ISettingsStore& store);
void SetFirmwareFile(ISettingsStore& store, const std::string& path);

// A stored text as a whole decimal number within [low, high]; none otherwise.
std::optional<unsigned long> Decimal(const std::optional<std::string>& text, unsigned long low,
                                     unsigned long high);

}  // namespace remembered
