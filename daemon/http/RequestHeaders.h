#pragma once

#include <optional>
#include <string>
#include <string_view>

// The credentials in a request's headers, taken apart as they came.

// The value of cookie `name` in a Cookie header ("a=1; name=value"); none when absent.
std::optional<std::string> CookieValue(std::string_view header, std::string_view name);
// The token of "Bearer TOKEN" (the scheme in any letter case); none for any other header.
std::optional<std::string> BearerToken(std::string_view header);
