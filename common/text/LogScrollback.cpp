/*
 * Keeps a log's text bounded by dropping its oldest part. Assign and Append update the line count
 * and then trim if the text is over its bound; a trim puts a notice line on top and sets a flag
 * that TakeTrimmed reads and clears. FrontToDrop decides how much goes, asking for line lengths
 * through a callback, from the newest line back.
 */
#include "common/text/LogScrollback.h"

#include <algorithm>
#include <utility>

namespace scrollback {

std::size_t FrontToDrop(std::size_t lines, std::size_t chars,
                        const std::function<std::size_t()>& nextNewestLength) {
    std::size_t kept = 0;
    std::size_t keptLines = 0;
    while (keptLines < lines && keptLines < kKeptLines) {
        const std::size_t length = nextNewestLength();
        // The first line that doesn't fit ends the walk, even if an older one would, so what is
        // kept is an unbroken tail.
        if (kept + length > kKeptChars) {
            break;
        }
        kept += length;
        ++keptLines;
    }
    // Not even the newest line fits: its last kKeptChars characters are kept instead.
    if (keptLines == 0) {
        kept = std::min(chars, kKeptChars);
    }
    return chars - kept;
}

void BoundedText::Assign(std::string text) {
    text_ = std::move(text);
    lines_ = static_cast<std::size_t>(std::count(text_.begin(), text_.end(), '\n')) + 1;
    TrimIfOver();
}

void BoundedText::Append(std::string_view text) {
    text_ += text;
    lines_ += static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    TrimIfOver();
}

void BoundedText::Clear() {
    text_.clear();
    lines_ = 1;
}

bool BoundedText::TakeTrimmed() {
    return std::exchange(trimmed_, false);
}

void BoundedText::TrimIfOver() {
    if (!Over(lines_, text_.size())) {
        return;
    }
    const std::string notice = std::string(kNotice) + lineEnd_;
    // An earlier trim's notice is set aside and left out of the line count, so that notices don't
    // pile up.
    const bool noticed = text_.starts_with(notice);
    const std::string_view body = std::string_view(text_).substr(noticed ? notice.size() : 0);
    // Lines from the newest back: the newest runs from the last line feed to the end, every
    // other one ends with its line feed.
    std::size_t end = body.size();
    bool newest = true;
    const std::size_t drop =
        FrontToDrop(lines_ - (noticed ? 1 : 0), body.size(), [&body, &end, &newest] {
            // Older lines end with their own line feed, which the search must step over. In
            // "a\nbb\n" the lengths come out as 0, 3 and 2. The test on `end` keeps the unsigned
            // subtraction from wrapping.
            const std::size_t skip = newest ? 1 : 2;
            std::size_t start = 0;
            if (end >= skip) {
                const std::size_t at = body.rfind('\n', end - skip);
                start = at == std::string_view::npos ? 0 : at + 1;
            }
            newest = false;
            const std::size_t length = end - start;
            end = start;
            return length;
        });
    text_ = notice + std::string(body.substr(drop));
    lines_ = static_cast<std::size_t>(std::count(text_.begin(), text_.end(), '\n')) + 1;
    trimmed_ = true;
}

}  // namespace scrollback
