#pragma once

#include <cstdint>
#include <string>

#include "common/firmware/FirmwareSignatures.h"

// A valid Intel HEX firmware file of `lines` lines (at least 3) for tests and demonstrations:
// an extended linear address line for `upperAddress`, one data record carrying the firmware
// signatures, 16-byte data records of a fixed pattern (with a further address line wherever the
// addresses pass 64 KiB), and the end-of-file line. Lines end with a line feed. `signatures`
// must pass SignatureProblem().
std::string MakeTestFirmware(std::uint32_t lines, std::uint16_t upperAddress = 0x0800,
                             const FirmwareSignatures& signatures = DefaultFirmwareSignatures());
