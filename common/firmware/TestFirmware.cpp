/*
 * Builds a synthetic Intel HEX text record by record. One 16-byte buffer first holds the decoded
 * signatures and is refilled with a pattern after each data record, so the signatures go out in
 * the first data record.
 */
#include "common/firmware/TestFirmware.h"

#include <string_view>

#include "common/firmware/FirmwareSignatures.h"
#include "common/firmware/HexRecord.h"

namespace {

HexRecord AddressRecord(std::uint16_t upper) {
    HexRecord record;
    record.bytes[0] = 2;
    record.bytes[3] = HexRecord::ExtendedLinearAddress;
    record.bytes[4] = static_cast<std::uint8_t>(upper >> 8);
    record.bytes[5] = static_cast<std::uint8_t>(upper & 0xFF);
    record.length = 2 + 5;
    record.UpdateChecksum();
    return record;
}

HexRecord DataRecord(std::uint16_t address, const std::uint8_t (&data)[16]) {
    HexRecord record;
    record.bytes[0] = 16;
    record.SetAddress(address);
    record.bytes[3] = HexRecord::Data;
    for (std::size_t i = 0; i < 16; ++i) {
        record.bytes[4 + i] = data[i];
    }
    record.length = 16 + 5;
    record.UpdateChecksum();
    return record;
}

// Takes digits and upper-case letters only: 'B' is 66 - 65 + 10 = 11.
std::uint8_t HexValue(char ch) {
    return static_cast<std::uint8_t>(ch <= '9' ? ch - '0' : ch - 'A' + 10);
}

}  // namespace

std::string MakeTestFirmware(std::uint32_t lines, std::uint16_t upperAddress,
                             const FirmwareSignatures& signatures) {
    if (lines < 3) {
        lines = 3;
    }
    std::string text;
    text.reserve(static_cast<std::size_t>(lines) * 44);
    text += EncodeRecord(AddressRecord(upperAddress));

    std::uint8_t data[16] = {};
    std::size_t filled = 0;
    for (const std::string_view signature : signatures) {
        for (std::size_t i = 0; i + 1 < signature.size(); i += 2) {
            // The signatures follow each other without a gap and must decode to at most 16 bytes
            // together; bytes left over stay zero.
            data[filled++] =
                static_cast<std::uint8_t>(HexValue(signature[i]) << 4 | HexValue(signature[i + 1]));
        }
    }
    static_assert(sizeof(data) == 16);

    std::uint32_t address = 0;  // below 64 KiB, within the current upper address
    for (std::uint32_t line = 1; line + 1 < lines; ++line) {
        // After 4096 data records the address reaches 0x10000. The new address line counts as one
        // of `lines`, and `data` waits for the record after it.
        if (address > 0xFFFF) {
            address = 0;
            text += EncodeRecord(AddressRecord(++upperAddress));
            continue;
        }
        text += EncodeRecord(DataRecord(static_cast<std::uint16_t>(address), data));
        address += 16;
        for (std::size_t i = 0; i < 16; ++i) {
            // With address 16, byte 1 is 16 * 7 + 13 = 125; larger sums keep their low byte.
            data[i] = static_cast<std::uint8_t>(address * 7 + i * 13);
        }
    }
    text += ":00000001FF\n";
    return text;
}
