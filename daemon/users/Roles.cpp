/*
 * Turns role words into Role values and back through one array, and checks account names. The
 * accepted characters leave out the space and newline that separate fields and lines in the users
 * file.
 */
#include <algorithm>
#include <array>

#include "daemon/users/Users.h"

namespace {

// Must keep the order of Role, as the position is cast: "installer" is at 2, Role::Installer.
constexpr std::array<std::string_view, 4> kRoleNames = {"viewer", "operator", "installer", "admin"};
constexpr std::size_t kMaxName = 32;

}  // namespace

std::optional<Role> ParseRole(std::string_view word) {
    const auto* found = std::find(kRoleNames.begin(), kRoleNames.end(), word);
    if (found == kRoleNames.end()) {
        return std::nullopt;
    }
    return static_cast<Role>(found - kRoleNames.begin());
}

std::string_view RoleName(Role role) {
    return kRoleNames.at(static_cast<std::size_t>(role));
}

bool IsAccountName(std::string_view name) {
    return !name.empty() && name.size() <= kMaxName &&
           std::all_of(name.begin(), name.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '_' || c == '-';
           });
}
