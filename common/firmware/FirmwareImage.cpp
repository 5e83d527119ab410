/*
 * Loads a file into the line table and decides whether it is firmware that fits the caller's line
 * limit. LoadFirmwareFile fills the table, and Judge then tests its content through the two
 * scanning helpers. The content tests come before the limit, so a file that fails both is
 * NotFirmware, not NotMatch. The outcome stays in status_ until the next load.
 */
#include "common/firmware/FirmwareImage.h"

#include <algorithm>
#include <array>

#include "common/firmware/FirmwareSignatures.h"

namespace {

constexpr std::array<std::string_view, 3> kFirstLines = {":020000040800F2", ":020000040000FA",
                                                         FirmwareImage::kSlgFirstLine};
constexpr std::array<std::string_view, 2> kLastLines = {":00000001FF", ":0400000500000000F7"};

std::string_view WithoutLineFeed(std::string_view line) {
    if (!line.empty() && line.back() == '\n') {
        line.remove_suffix(1);
    }
    return line;
}

template <std::size_t N>
bool IsOneOf(std::string_view text, const std::array<std::string_view, N>& choices) {
    return std::find(choices.begin(), choices.end(), text) != choices.end();
}

}  // namespace

LoadStatus FirmwareImage::LoadFirmwareFile(const std::string& path, std::uint32_t lineLimit) {
    switch (table_.Read(path)) {
        case LineTable::ReadResult::CannotOpen:
            // read_ and slgForm_ stay as they were, so they still describe the image loaded
            // before; only the status changes.
            status_ = LoadStatus::CannotOpen;
            break;
        case LineTable::ReadResult::TooLarge:
            read_ = true;
            status_ = LoadStatus::NotMatch;
            break;
        case LineTable::ReadResult::Ok:
            read_ = true;
            status_ = Judge(lineLimit);
            break;
    }
    return status_;
}

std::uint32_t FirmwareImage::LineCount() const {
    return read_ ? table_.LineCount() : 1;
}

LoadStatus FirmwareImage::Judge(std::uint32_t lineLimit) {
    const std::uint32_t count = table_.LineCount();
    if (count == 0) {
        slgForm_ = false;
        return LoadStatus::NotFirmware;
    }
    const std::string_view first = WithoutLineFeed(table_.LineText(0));
    const std::string_view last = WithoutLineFeed(table_.LineText(count - 1));
    // Set before the tests below, so a file refused by them still changes the form.
    slgForm_ = first == kSlgFirstLine;
    if (!EveryLineIsText() || !HasAllSignatures() || !IsOneOf(first, kFirstLines) ||
        !IsOneOf(last, kLastLines)) {
        return LoadStatus::NotFirmware;
    }
    // The limit itself is allowed: with a limit of 100, 100 lines are accepted and 101 are
    // NotMatch.
    return count > lineLimit ? LoadStatus::NotMatch : LoadStatus::Accepted;
}

bool FirmwareImage::EveryLineIsText() const {
    for (std::uint32_t n = 0; n < table_.LineCount(); ++n) {
        const std::string_view line = table_.LineText(n);
        // The last line needs its line feed too, although the comparison with kLastLines ignores
        // it.
        if (line.empty() || line.back() != '\n') {
            return false;
        }
    }
    return true;
}

bool FirmwareImage::HasAllSignatures() const {
    std::array<bool, std::tuple_size_v<FirmwareSignatures>> found{};
    std::size_t missing = found.size();
    for (std::uint32_t n = 0; n < table_.LineCount() && missing > 0; ++n) {
        const std::string_view line = WithoutLineFeed(table_.LineText(n));
        for (std::size_t s = 0; s < found.size(); ++s) {
            // A signature has to lie within one line, because a match is never carried over a line
            // break. One line may supply several, in any order.
            if (!found[s] && line.find(signatures_[s]) != std::string_view::npos) {
                found[s] = true;
                --missing;
            }
        }
    }
    return missing == 0;
}
