#pragma once

#include <string>

#include "common/firmware/FirmwareSignatures.h"

// The firmware signatures from the setting `signatures` in the group [firmware] of
// firmware.ini in the programs' settings folder, for example
//
//     [firmware]
//     signatures=4C554D415258, B007FEED5AA5, C0DE2870
//
// Without the file or the setting the built-in signatures apply. Bootfeed and slgtool read it;
// the firmware code itself only takes the values.
struct SignatureSetting {
    FirmwareSignatures signatures;  // the defaults when the setting is absent or refused
    std::string file;               // the file that was read
    std::string problem;            // why a present setting was refused; empty when it was not
};

SignatureSetting ReadFirmwareSignatureSetting();
// The same from another file.
SignatureSetting ReadFirmwareSignatureSetting(const std::string& file);
