#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "daemon/site/SiteTypes.h"

// Names people give: labels, display names, tags and scene names.
inline constexpr std::size_t kMaxSiteNameCharacters = 32;

// "" when `name` is UTF-8 of at most 32 characters without control characters, else why not.
std::string CheckSiteName(std::string_view name);

// A port's label as people see it: its own, or "Input N" / "Output N".
std::string DefaultPortLabel(PortKind kind, int number);
