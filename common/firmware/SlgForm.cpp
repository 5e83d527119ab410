#include "common/firmware/SlgForm.h"

#include "common/firmware/FirmwareImage.h"
#include "common/firmware/HexRecord.h"

namespace {

constexpr std::uint16_t kTopAddress = 0xFFE0;

bool IsFillerStep(std::uint32_t step) {
    return step == 100 || step == 200 || step == 500;
}

HexRecord FillerRecord(const std::function<std::uint8_t()>& fillerByte) {
    HexRecord record;
    record.bytes[0] = 0x10;
    record.bytes[3] = HexRecord::kData;
    for (std::size_t i = 0; i < 16; ++i) {
        record.bytes[4 + i] = fillerByte();
    }
    record.length = 16 + 5;
    return record;
}

bool IsDropped(const HexRecord& record) {
    return record.RecordType() >= HexRecord::kEndOfFile &&
           record.RecordType() <= HexRecord::kStartLinearAddress;
}

}  // namespace

std::string DeriveSlg(const LineTable& hex, const std::function<std::uint8_t()>& fillerByte) {
    std::string slg;
    slg.reserve((static_cast<std::size_t>(hex.LineCount()) + 6) * 44);
    slg += FirmwareImage::kSlgFirstLine;
    slg += '\n';
    std::uint16_t address = kTopAddress;
    std::uint32_t line = 0;
    for (std::uint32_t step = 0; line < hex.LineCount(); ++step) {
        const bool filler = IsFillerStep(step);
        const std::string_view text = filler ? std::string_view{} : hex.LineText(line++);
        HexRecord record = filler ? FillerRecord(fillerByte) : ParseRecordText(text);
        if (!record.HasHeader()) {
            slg += text;
        } else if (record.RecordType() == HexRecord::kData) {
            record.SetAddress(address);
            record.UpdateChecksum();
            slg += EncodeRecord(record);
            address = address == 0 ? kTopAddress : static_cast<std::uint16_t>(address - 1);
        } else if (!IsDropped(record)) {
            slg += text;
        }
    }
    slg += ":0400000500000000F7\n:00000001FF\n";
    return slg;
}
