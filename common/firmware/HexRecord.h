#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// One Intel HEX record as decoded from a line: byte 0 the data byte count, bytes 1 and 2 the
// address (high byte first), byte 3 the record type, then the data, the checksum last.
struct HexRecord {
    static constexpr std::size_t kMaxBytes = 50;
    enum Type : std::uint8_t {
        Data = 0x00,
        EndOfFile = 0x01,
        ExtendedSegmentAddress = 0x02,
        StartSegmentAddress = 0x03,
        ExtendedLinearAddress = 0x04,
        StartLinearAddress = 0x05,
    };

    std::array<std::uint8_t, kMaxBytes> bytes{};
    std::size_t length = 0;  // complete hex-digit pairs decoded

    // The type byte; only meaningful when the record holds at least a header and a checksum.
    bool HasHeader() const { return length >= 5; }
    std::uint8_t RecordType() const { return bytes[3]; }
    void SetAddress(std::uint16_t address);
    // Stores the two's complement of the sum of bytes 0 to length - 2 as the last byte.
    void UpdateChecksum();
    // The byte count, the length and the checksum agree.
    bool IsWellFormed() const;
};

// A colon starts a record afresh; digit pairs fill it (both cases accepted); every other
// character is skipped. Pairs beyond the 50th byte are dropped.
HexRecord ParseRecordText(std::string_view text);

// ":" and every byte as two upper-case digits, then one line feed.
std::string EncodeRecord(const HexRecord& record);

// A filler line re-typed as an extended segment address record: type 02, checksum recomputed,
// the other digits as they were (in upper case). Text too short to be a record comes back as it
// was.
std::string RetypeFillerRecord(std::string_view text);
