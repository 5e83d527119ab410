/*
 * Picks a single value out of a raw header: a named cookie or a bearer token. Both functions
 * narrow views of the caller's text and copy only the result.
 */
#include "daemon/http/RequestHeaders.h"

#include <algorithm>

namespace {

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
    }
    return s;
}

}  // namespace

std::optional<std::string> CookieValue(std::string_view header, std::string_view name) {
    while (!header.empty()) {
        const auto semicolon = header.find(';');
        const auto pair = Trim(header.substr(0, semicolon));
        header.remove_prefix(semicolon == std::string_view::npos ? header.size() : semicolon + 1);
        const auto eq = pair.find('=');
        // The first match wins, a part without = is skipped, and an empty value is returned as an
        // empty string, not as nullopt.
        if (eq != std::string_view::npos && Trim(pair.substr(0, eq)) == name) {
            auto value = Trim(pair.substr(eq + 1));
            // The length check keeps a lone quote from counting as both opening and closing.
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
                value = value.substr(1, value.size() - 2);
            }
            return std::string(value);
        }
    }
    return std::nullopt;
}

std::optional<std::string> BearerToken(std::string_view header) {
    header = Trim(header);
    constexpr std::string_view kScheme = "bearer ";
    // Only the header's letters are folded, so kScheme must stay lower case: Bearer abc matches.
    if (header.size() <= kScheme.size() ||
        !std::equal(kScheme.begin(), kScheme.end(), header.begin(),
                    [](char a, char b) { return a == (b >= 'A' && b <= 'Z' ? b + 32 : b); })) {
        return std::nullopt;
    }
    const auto token = Trim(header.substr(kScheme.size()));
    if (token.empty()) {
        return std::nullopt;
    }
    return std::string(token);
}
