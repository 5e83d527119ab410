// Any text as a record: decoding stays within the record, and encoding and re-typing agree
// with decoding.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/firmware/HexRecord.h"

// Each input is parsed, encoded and parsed again, and the encoded text, not the raw input, is what
// gets re-typed; a broken expectation ends in abort, which the fuzzer reports as a crash.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const HexRecord record = ParseRecordText(text);
    if (record.length > HexRecord::kMaxBytes) {
        std::abort();
    }
    const std::string encoded = EncodeRecord(record);
    const HexRecord again = ParseRecordText(encoded);
    // A length of 5 must encode to 12 characters.
    if (encoded.size() != record.length * 2 + 2 || again.length != record.length ||
        again.bytes != record.bytes) {
        std::abort();
    }
    const std::string retyped = RetypeFillerRecord(encoded);
    // Only a record with a header may change, and then to type 0x02 at the same length.
    if (record.HasHeader()) {
        const HexRecord filler = ParseRecordText(retyped);
        if (retyped.size() != encoded.size() || filler.RecordType() != 0x02 ||
            filler.length != record.length) {
            std::abort();
        }
    } else if (retyped != encoded) {
        std::abort();
    }
    return 0;
}
