#pragma once

#include <string>
#include <string_view>

// The device speaks an 8-bit character set, Latin-1 (ISO 8859-1); the programs' texts are UTF-8.
namespace latin1 {

// UTF-8 to Latin-1 bytes; a character outside Latin-1 (or a broken sequence) becomes '?'.
std::string FromUtf8(std::string_view utf8);

// Latin-1 bytes to UTF-8.
std::string ToUtf8(std::string_view bytes);

}  // namespace latin1
