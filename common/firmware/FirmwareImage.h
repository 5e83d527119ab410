#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/firmware/FirmwareSignatures.h"
#include "common/firmware/LineTable.h"
#include "common/firmware/LoadStatus.h"

// The firmware file the loader sends: one fixed line table for the whole run, filled and judged
// by LoadFirmwareFile. Lines are handed out exactly as stored.
class FirmwareImage {
public:
    static constexpr std::string_view kSlgFirstLine = ":020000040100F9";

    // Reads the file and runs the acceptance tests. A file that cannot be opened leaves the
    // previous image in place; any other refusal leaves the new (possibly partial) table.
    LoadStatus LoadFirmwareFile(const std::string& path, std::uint32_t lineLimit);
    // The signatures that the next loads look for (the defaults until this is called).
    void SetSignatures(const FirmwareSignatures& signatures) { signatures_ = signatures; }

    // Complete lines of the last read; 1 before any file has been read.
    std::uint32_t LineCount() const;
    std::string_view LineText(std::uint32_t n) const { return table_.LineText(n); }
    bool IsSlgForm() const { return slgForm_; }
    LoadStatus Status() const { return status_; }

private:
    LoadStatus Judge(std::uint32_t lineLimit);
    // A zero byte would cut a line short when it is sent: such a file is no firmware text.
    bool EveryLineIsText() const;
    bool HasAllSignatures() const;

    LineTable table_;
    FirmwareSignatures signatures_ = DefaultFirmwareSignatures();
    bool read_ = false;
    bool slgForm_ = false;
    LoadStatus status_ = LoadStatus::Accepted;
};
