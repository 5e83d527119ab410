/*
 * Supplies the default signatures and checks replacements against them. The defaults also set the
 * required length at each position, so changing one there changes what SignatureProblem accepts.
 */
#include "common/firmware/FirmwareSignatures.h"

#include <algorithm>

FirmwareSignatures DefaultFirmwareSignatures() {
    FirmwareSignatures s;
    std::copy(kDefaultFirmwareSignatures.begin(), kDefaultFirmwareSignatures.end(), s.begin());
    return s;
}

std::string SignatureProblem(const FirmwareSignatures& signatures) {
    for (std::size_t i = 0; i < signatures.size(); ++i) {
        const std::string& s = signatures[i];
        const std::size_t length = kDefaultFirmwareSignatures[i].size();
        if (s.size() != length) {
            // Two digits make a byte, so a 12-digit default is reported as 6 bytes. Positions are
            // counted from 1 in the message.
            return "signature " + std::to_string(i + 1) + " '" + s + "' is not " +
                   std::to_string(length / 2) + " bytes (" + std::to_string(length) +
                   " hexadecimal digits)";
        }
        const bool upperHex = std::all_of(s.begin(), s.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
        });
        if (!upperHex) {
            return "signature " + std::to_string(i + 1) + " '" + s +
                   "' is not upper-case hexadecimal digits";
        }
    }
    return {};
}
