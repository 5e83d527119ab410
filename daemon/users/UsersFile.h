#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "daemon/users/Users.h"

// The text of the users file: a version line, then one account a line, four fields apart by
// single spaces:
//
//   lumarix-users 1
//   user alice admin $argon2id$v=19$m=65536,t=2,p=1$SALT$HASH
//   token panel-hall operator sha256:64 HEX DIGITS
//
// Nothing else: no comments, no blank lines, no name twice. The file is the service's own;
// anything else in it means it was damaged, and the whole file is refused.
inline constexpr std::string_view kUsersFileVersion = "lumarix-users 1";

// The accounts, or none with `error` as "line N: what is wrong" (never quoting a hash).
std::optional<std::vector<Account>> ParseUsersFile(std::string_view text, std::string& error);
std::string FormatUsersFile(const std::vector<Account>& accounts);
