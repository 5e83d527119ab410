#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// How much every log box of both programs keeps. A device that talks without end (the loader's
// debug echo) must not grow a box without bound: once a box holds more than kMaxLines lines or
// kMaxChars characters its oldest lines go, down to three quarters of the bound at once, so that
// a box fed line by line is trimmed once in a while rather than for every line. The first trim
// puts kNotice on the box's first line, where it stays; the traffic log keeps everything.
namespace scrollback {

inline constexpr std::size_t kMaxLines = 5000;
inline constexpr std::size_t kMaxChars = 500000;
inline constexpr std::size_t kKeptLines = kMaxLines / 4 * 3;
inline constexpr std::size_t kKeptChars = kMaxChars / 4 * 3;
inline constexpr std::string_view kNotice =
    "[Older lines removed: this box keeps only the latest lines.]";

// A box of `lines` lines (the text after its last line end counts as one) and `chars`
// characters, line ends included.
constexpr bool Over(std::size_t lines, std::size_t chars) {
    return lines > kMaxLines || chars > kMaxChars;
}

// How many of the `chars` characters of `lines` lines go from the front: whole lines, so that
// at most kKeptLines lines and kKeptChars characters stay, or, when the newest line alone is
// longer than that, all but that line's last kKeptChars characters. `nextNewestLength` gives
// the lengths of the lines, line ends included, the newest first.
std::size_t FrontToDrop(std::size_t lines, std::size_t chars,
                        const std::function<std::size_t()>& nextNewestLength);

// A log text as the logic holds it, lines ended with `lineEnd`, within the bound above.
class BoundedText {
public:
    explicit BoundedText(std::string_view lineEnd) : lineEnd_(lineEnd) {}

    const std::string& Text() const { return text_; }
    // Replaces the whole text (what the operator left in the box), trimmed.
    void Assign(std::string text);
    void Append(std::string_view text);
    void Clear();
    // Whether the front of the text changed since the last call: a view that only appends
    // must then show the whole text again.
    bool TakeTrimmed();

private:
    void TrimIfOver();

    std::string lineEnd_;
    std::string text_;
    std::size_t lines_ = 1;
    bool trimmed_ = false;
};

}  // namespace scrollback
