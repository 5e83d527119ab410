#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Text from outside (payloads, names, labels) reaches logs, terminals and other programs'
// screens. A control character in it could end a log line and forge the next, move a terminal's
// cursor, retitle its window or clear it. Control characters are C0 (below 0x20), DEL and C1
// (U+0080 to U+009F).

// Whether a name or label a person chose is free of control characters, so that every front end
// takes it. Each refuses other names with kUnsafeNameMessage.
bool IsSafeName(std::string_view utf8);
inline constexpr const char* kUnsafeNameMessage =
    "Control characters (line breaks, tabs, escapes and the like) are not allowed in a name.";

// `text` as one printable line: control characters and bytes that are no UTF-8 written as \n,
// \r, \t or \xHH (\u0085 for C1), a backslash as \\. Beyond `limit` bytes of the result it is
// cut, at a character boundary, and "... (N bytes)" names the original length.
std::string EscapeControls(std::string_view text, std::size_t limit = std::string_view::npos);
