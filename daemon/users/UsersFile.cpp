/*
 * Converts between the text of the users file and a list of accounts. ParseUsersFile walks the
 * text line by line, checks the version on the first and gives each later one to ParseLine, which
 * splits it and checks the fields from left to right. The first problem ends the parse, so a
 * caller gets all accounts or none. FormatUsersFile writes the same layout back in the same order.
 */
#include "daemon/users/UsersFile.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace {

constexpr std::string_view kMagic = "lumarix-users ";  // and the version
// Must match the prefix that TokenHash puts before its digits.
constexpr std::string_view kTokenHashPrefix = "sha256:";
constexpr std::size_t kTokenHexDigits = 64;
constexpr std::string_view kPasswordHashPrefix = "$argon2id$";
constexpr std::size_t kMaxPasswordHash = 127;  // libsodium's strings are shorter

// Splits at each single space, so a doubled space gives an empty field and an empty line gives one
// empty field; the count in ParseLine then refuses them. The views point into `line` and live no
// longer than its text.
std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t space = line.find(' ', start);
        // For the last field `space` is npos; the huge length is cut by substr to what is left.
        fields.push_back(line.substr(start, space - start));
        if (space == std::string_view::npos) {
            return fields;
        }
        start = space + 1;
    }
}

bool IsTokenHash(std::string_view hash) {
    // 7 characters of prefix and 64 digits make 71. Capital hex digits are refused, since
    // TokenHash writes lowercase and the hashes are compared as text.
    if (hash.substr(0, kTokenHashPrefix.size()) != kTokenHashPrefix ||
        hash.size() != kTokenHashPrefix.size() + kTokenHexDigits) {
        return false;
    }
    return std::all_of(hash.begin() + kTokenHashPrefix.size(), hash.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool IsPasswordHash(std::string_view hash) {
    // Checks only the prefix, the length and that each character is printable and not a space; it
    // does not decode the string. The cast matters because isgraph is undefined for negative
    // values.
    return hash.substr(0, kPasswordHashPrefix.size()) == kPasswordHashPrefix &&
           hash.size() <= kMaxPasswordHash && std::all_of(hash.begin(), hash.end(), [](char c) {
               return std::isgraph(static_cast<unsigned char>(c)) != 0;
           });
}

// The account of one line, or why it is none.
std::optional<Account> ParseLine(std::string_view line, std::string& why) {
    const std::vector<std::string_view> fields = Fields(line);
    if (fields.size() != 4) {
        why = "four fields expected: KIND NAME ROLE HASH";
        return std::nullopt;
    }
    Account account;
    if (fields[0] != "user" && fields[0] != "token") {
        why = "the kind is neither user nor token";
        return std::nullopt;
    }
    account.token = fields[0] == "token";
    if (!IsAccountName(fields[1])) {
        why = "the name is not one of letters, digits, '.', '_' and '-' (1 to 32)";
        return std::nullopt;
    }
    account.name = std::string(fields[1]);
    const std::optional<Role> role = ParseRole(fields[2]);
    if (!role) {
        why = "the role is none of viewer, operator, installer and admin";
        return std::nullopt;
    }
    account.role = *role;
    // The kind in the first field decides which form the hash must have, so a user line with a
    // token's hash is refused.
    if (account.token ? !IsTokenHash(fields[3]) : !IsPasswordHash(fields[3])) {
        why = account.token ? "the token's hash is not sha256: and 64 hex digits"
                            : "the password's hash is not an Argon2id string";
        return std::nullopt;
    }
    account.hash = std::string(fields[3]);
    return account;
}

}  // namespace

std::optional<std::vector<Account>> ParseUsersFile(std::string_view text, std::string& error) {
    if (!text.empty() && text.back() == '\n') {
        text.remove_suffix(1);
    }
    std::vector<Account> accounts;
    std::set<std::string, std::less<>> names;
    std::size_t start = 0;
    for (int number = 1;; ++number) {
        const std::size_t end = text.find('\n', start);
        const std::string_view line = text.substr(start, end - start);
        std::string why;
        if (number == 1) {
            if (line != kUsersFileVersion) {
                // "lumarix-users 2" shares the prefix and is reported as another version; any
                // other first line is reported as not a users file.
                why = line.substr(0, kMagic.size()) == kMagic
                          ? "a version of the users file that this lumarixd does not read"
                          : "not a users file (its first line is not \"lumarix-users 1\")";
            }
        } else if (std::optional<Account> account = ParseLine(line, why)) {
            if (!names.insert(account->name).second) {
                why = "the name " + account->name + " is there twice";
            } else {
                accounts.push_back(std::move(*account));
            }
        }
        // ParseLine's refusals arrive here through `why`, so it must set a message whenever it
        // returns none, or the line would be skipped silently.
        if (!why.empty()) {
            error = "line " + std::to_string(number) + ": " + why;
            return std::nullopt;
        }
        if (end == std::string_view::npos) {
            return accounts;
        }
        start = end + 1;
    }
}

// Checks nothing itself: names and hashes must already be free of spaces and newlines, or the text
// could not be parsed again.
std::string FormatUsersFile(const std::vector<Account>& accounts) {
    std::string text = std::string(kUsersFileVersion) + "\n";
    for (const Account& account : accounts) {
        text += std::string(account.token ? "token " : "user ") + account.name + " " +
                std::string(RoleName(account.role)) + " " + account.hash + "\n";
    }
    return text;
}
