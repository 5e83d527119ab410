#pragma once

#include <optional>
#include <string>

// The token lumarixctl sends to lumarixd: the first line of `tokenFile` when one is given, else
// $LUMARIX_TOKEN, else none (empty). A token file that other users may read or change is
// refused, as the service refuses such a password file. Errors name the file, never its
// contents.
struct TokenResult {
    std::string token;
    std::string error;
};
inline constexpr const char* kTokenVariable = "LUMARIX_TOKEN";
TokenResult ReadServiceToken(const std::optional<std::string>& tokenFile);
