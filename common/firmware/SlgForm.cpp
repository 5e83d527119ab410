/*
 * Rewrites a table of Intel HEX lines as slg text and checks whether given lines look like its
 * fillers. The derivation counts its output lines, and that count, not the source line, decides
 * where a generated record goes in. Source and generated data records then share one path that
 * sets address and checksum.
 */
#include "common/firmware/SlgForm.h"

#include <utility>

#include "common/firmware/FirmwareImage.h"
#include "common/firmware/HexRecord.h"

namespace {

constexpr std::uint16_t kTopAddress = 0xFFE0;
constexpr std::size_t kFillerDataBytes = 16;
constexpr std::uint8_t kLargestFillerByte = 253;

HexRecord FillerRecord(const std::function<std::uint8_t()>& fillerByte) {
    HexRecord record;
    record.bytes[0] = kFillerDataBytes;
    record.bytes[3] = HexRecord::Data;
    for (std::size_t i = 0; i < kFillerDataBytes; ++i) {
        record.bytes[4 + i] = fillerByte();
    }
    // Count, two address bytes, type, 16 data bytes and checksum make 21; address and checksum
    // stay zero until DeriveSlg fills them in.
    record.length = kFillerDataBytes + 5;
    return record;
}

bool IsDropped(const HexRecord& record) {
    return record.RecordType() >= HexRecord::EndOfFile &&
           record.RecordType() <= HexRecord::StartLinearAddress;
}

}  // namespace

bool IsFillerShaped(std::string_view text) {
    const HexRecord record = ParseRecordText(text);
    if (!record.IsWellFormed() || record.RecordType() != HexRecord::Data ||
        record.bytes[0] != kFillerDataBytes) {
        return false;
    }
    for (std::size_t i = 0; i < kFillerDataBytes; ++i) {
        if (record.bytes[4 + i] > kLargestFillerByte) {
            return false;
        }
    }
    return true;
}

DerivedSlg DeriveSlg(const LineTable& hex, const std::function<std::uint8_t()>& fillerByte) {
    // A complete line ends with its line feed unless a zero byte cut it short.
    for (std::uint32_t n = 0; n < hex.LineCount(); ++n) {
        if (!hex.LineText(n).ends_with('\n')) {
            return {{}, n};
        }
    }
    std::string slg;
    // A 21-byte record takes 44 characters: colon, 42 digits, line feed. The six extra lines are
    // the header, up to three fillers and the two end lines.
    slg.reserve((static_cast<std::size_t>(hex.LineCount()) + 6) * 44);
    slg += FirmwareImage::kSlgFirstLine;
    slg += '\n';
    std::uint32_t written = 1;  // the header
    std::uint16_t address = kTopAddress;
    std::uint32_t line = 0;
    while (line < hex.LineCount()) {
        const bool filler = IsSlgFillerLine(written);
        // A filler uses up no source line, as `line` moves on only when source text is taken.
        const std::string_view text = filler ? std::string_view{} : hex.LineText(line++);
        HexRecord record = filler ? FillerRecord(fillerByte) : ParseRecordText(text);
        if (!record.HasHeader()) {
            slg += text;
        } else if (record.RecordType() == HexRecord::Data) {
            record.SetAddress(address);
            record.UpdateChecksum();
            slg += EncodeRecord(record);
            // Steps by one per data record, fillers included: 0xFFE0, 0xFFDF and so on down to 0,
            // then from the top again.
            address = address == 0 ? kTopAddress : static_cast<std::uint16_t>(address - 1);
        } else if (!IsDropped(record)) {
            slg += text;
        } else {
            // A dropped record must not raise `written`, or the fillers would miss their output
            // lines.
            continue;
        }
        ++written;
    }
    slg += ":0400000500000000F7\n:00000001FF\n";
    return {std::move(slg), std::nullopt};
}

std::vector<std::uint32_t> LinesNotFillers(
    const std::function<std::string_view(std::uint32_t)>& lineText, std::uint32_t lineCount) {
    std::vector<std::uint32_t> lines;
    for (const std::uint32_t n : kSlgFillerLines) {
        if (n < lineCount && !IsFillerShaped(lineText(n))) {
            lines.push_back(n);
        }
    }
    return lines;
}
