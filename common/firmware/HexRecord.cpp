/*
 * Converts Intel HEX records between text and bytes and keeps their checksums right.
 * ParseRecordText only collects bytes; IsWellFormed tells whether they form a valid record. After
 * a byte is changed, UpdateChecksum has to run before EncodeRecord, which writes the bytes as they
 * are.
 */
#include "common/firmware/HexRecord.h"

#include "common/text/Hex.h"

namespace {

std::uint8_t ChecksumOf(const HexRecord& record) {
    unsigned sum = 0;
    // Leaves out the checksum byte itself; i + 1 keeps an empty record from wrapping below zero.
    // For 00 00 00 01 the sum is 1 and the result FF.
    for (std::size_t i = 0; i + 1 < record.length; ++i) {
        sum += record.bytes[i];
    }
    return static_cast<std::uint8_t>((0x100 - (sum & 0xFF)) & 0xFF);
}

}  // namespace

void HexRecord::SetAddress(std::uint16_t address) {
    bytes[1] = static_cast<std::uint8_t>(address >> 8);
    bytes[2] = static_cast<std::uint8_t>(address & 0xFF);
}

void HexRecord::UpdateChecksum() {
    if (length > 0) {
        bytes[length - 1] = ChecksumOf(*this);
    }
}

bool HexRecord::IsWellFormed() const {
    // The 5 stands for the count, two address bytes, the type and the checksum.
    return HasHeader() && length == static_cast<std::size_t>(bytes[0]) + 5 &&
           bytes[length - 1] == ChecksumOf(*this);
}

HexRecord ParseRecordText(std::string_view text) {
    HexRecord record;
    int high = -1;
    for (const char ch : text) {
        if (ch == ':') {
            // Each colon starts afresh, so the last record in the text wins.
            record = HexRecord{};
            high = -1;
            continue;
        }
        const int nibble = HexDigitValue(ch);
        if (nibble < 0) {
            continue;
        }
        if (high < 0) {
            high = nibble;
            continue;
        }
        if (record.length < HexRecord::kMaxBytes) {
            record.bytes[record.length++] = static_cast<std::uint8_t>(high << 4 | nibble);
        }
        high = -1;
    }
    return record;
}

std::string EncodeRecord(const HexRecord& record) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(record.length * 2 + 2);
    text += ':';
    for (std::size_t i = 0; i < record.length; ++i) {
        text += kDigits[record.bytes[i] >> 4];
        text += kDigits[record.bytes[i] & 0x0F];
    }
    text += '\n';
    return text;
}

std::string RetypeFillerRecord(std::string_view text) {
    HexRecord record = ParseRecordText(text);
    // Text too short for a header has no type byte to change and goes back untouched.
    if (!record.HasHeader()) {
        return std::string(text);
    }
    record.bytes[3] = HexRecord::ExtendedSegmentAddress;
    record.UpdateChecksum();
    return EncodeRecord(record);
}
