#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// A device frame as the switcher writes it: "@", the bytes as lower-case hexadecimal pairs with
// one space between them, "#" ("@ 12 02 #").
std::string FormatFrame(const Bytes& bytes);

// `text` with control and non-ASCII bytes written as escapes, for the trace.
std::string Printable(std::string_view text);
