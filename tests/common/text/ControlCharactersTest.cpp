/*
 * Checks the two ways text from outside is handled before it is shown: IsSafeName refuses a name
 * with control characters, while EscapeControls keeps the text but spells such characters out,
 * optionally up to a length.
 */
#include "common/text/ControlCharacters.h"

#include <gtest/gtest.h>

namespace {

TEST(ControlCharactersTest, NamesWithAnyControlCharacterAreNotSafe) {
    // The lone 0xe9 is not valid UTF-8 but still passes, as only control characters count here.
    for (const std::string_view name : {"Lobby", "", "Salle \xc3\xa9t\xc3\xa9", "A\\B", "\xe9"}) {
        EXPECT_TRUE(IsSafeName(name)) << name;
    }
    using namespace std::string_view_literals;
    // The sv suffix keeps the length, so "nul\0in" is not cut at its zero byte. The pairs c2 9b
    // and c2 85 are the controls U+009B and U+0085 in UTF-8.
    for (const std::string_view name : {"Lobby\n"sv, "a\tb"sv, "\x1b]0;owned\x07"sv, "nul\0in"sv,
                                        "del\x7f"sv, "csi\xc2\x9b"sv, "nel\xc2\x85"sv, "\r"sv}) {
        EXPECT_FALSE(IsSafeName(name)) << EscapeControls(name);
    }
}

TEST(ControlCharactersTest, EscapesWhatATerminalOrLogWouldObey) {
    using namespace std::string_view_literals;
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"plain text", "plain text"},
        {"lobby: online\nforged: line"sv, "lobby: online\\nforged: line"},
        {"\x1b[2J\x07\r\t\0"sv, "\\x1b[2J\\x07\\r\\t\\x00"},
        {"back\\slash", "back\\\\slash"},
        {"\xc3\xa9t\xc3\xa9 \xc2\x9b", "\xc3\xa9t\xc3\xa9 \\u009b"},
        {"broken \xff\xc3", "broken \\xff\\xc3"},
    };
    for (const auto& [text, escaped] : cases) {
        EXPECT_EQ(EscapeControls(text), escaped);
    }
}

TEST(ControlCharactersTest, LongTextIsCutAtACharacterAndSaysHowLongItWas) {
    const std::string megabyte(1 << 20, 'x');
    EXPECT_EQ(EscapeControls(megabyte, 8), "xxxxxxxx... (1048576 bytes)");
    // Neither an escape nor a UTF-8 sequence is split.
    EXPECT_EQ(EscapeControls("abc\n\n", 4), "abc... (5 bytes)");
    // The two-byte character would end at byte 5, past the limit of 4, so the cut falls after
    // "abc"; the count is still that of the full text.
    EXPECT_EQ(EscapeControls("abc\xc3\xa9z", 4), "abc... (6 bytes)");
    EXPECT_EQ(EscapeControls("abcd", 4), "abcd");
}

}  // namespace
