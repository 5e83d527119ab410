/*
 * Holds the accounts of one users file in memory, answers log-in checks from them and changes the
 * file. Load builds a store from the file; the checks then search `accounts_` and hand out an
 * Identity, which carries no hash. The four add and remove methods each build a change and pass it
 * to Update, which applies it to a fresh copy from disk and takes that copy over only once it is
 * written.
 */
#include <sodium.h>

#include <algorithm>

#include "daemon/users/PrivateFile.h"
#include "daemon/users/Secrets.h"
#include "daemon/users/Users.h"
#include "daemon/users/UsersFile.h"

namespace {

// Tokens are this prefix and 32 random bytes in base64: random enough that a plain SHA-256 of
// them is as good as a slow hash, and a lookup costs one hash whatever the number of tokens.
constexpr std::string_view kTokenPrefix = "lxt_";
constexpr std::size_t kTokenBytes = 32;

std::string FilePath(const std::string& folder) {
    return folder + "/" + UserStore::kFileName;
}

Identity IdentityOf(const Account& account) {
    return {account.name, account.role, account.token};
}

// What an unknown user's password is checked against, so that it takes as long as a known one.
const std::string& DummyHash() {
    // Made by HashPassword on first use and then kept, so checking against it uses the same cost
    // settings as a newly made account.
    static const std::string hash = HashPassword("no such user").value_or(std::string());
    return hash;
}

std::string NameProblem(const std::string& name) {
    return IsAccountName(name) ? std::string()
                               : "a name has 1 to 32 letters, digits, '.', '_' or '-'";
}

// Searches users and tokens alike, which is what keeps a name unique across both kinds. The
// iterator is good only until the vector changes.
std::vector<Account>::iterator FindAccount(std::vector<Account>& accounts, std::string_view name) {
    return std::find_if(accounts.begin(), accounts.end(),
                        [&](const Account& a) { return a.name == name; });
}

std::string KindName(bool token) {
    return token ? "token" : "user";
}

// The changes that Update applies: each answers why it cannot be made, or nothing.
auto Adding(Account account) {
    // The lambda owns its account, so it does not depend on the caller's variables when Update
    // runs it.
    return [account = std::move(account)](std::vector<Account>& accounts) -> std::string {
        const auto taken = FindAccount(accounts, account.name);
        if (taken != accounts.end()) {
            return "a " + KindName(taken->token) + " named " + account.name + " exists already";
        }
        accounts.push_back(account);
        return {};
    };
}

auto Removing(const std::string& name, bool token) {
    return [name, token](std::vector<Account>& accounts) -> std::string {
        const auto found = FindAccount(accounts, name);
        if (found == accounts.end()) {
            return "no " + KindName(token) + " named " + name;
        }
        // The kind must match. Removing a token named alice when alice is a user answers "alice is
        // a user, not a token (lumarixd user remove alice)" and changes nothing.
        if (found->token != token) {
            return name + " is a " + KindName(found->token) + ", not a " + KindName(token) +
                   " (lumarixd " + KindName(found->token) + " remove " + name + ")";
        }
        accounts.erase(found);
        return {};
    };
}

}  // namespace

std::optional<UserStore> UserStore::Load(const std::string& folder, std::string& error) {
    const std::string path = FilePath(folder);
    // Three outcomes: none means the file was refused and `error` is already set, `found` false
    // means there is no file yet, and otherwise the text goes to the parser.
    const std::optional<PrivateText> file = ReadPrivateFile(path, error);
    if (!file) {
        return std::nullopt;
    }
    UserStore store;
    if (!file->found) {
        return store;
    }
    std::string why;
    std::optional<std::vector<Account>> accounts = ParseUsersFile(file->text, why);
    if (!accounts) {
        error = path + ": " + why + "; the file is left as it is";
        return std::nullopt;
    }
    store.accounts_ = std::move(*accounts);
    return store;
}

bool UserStore::Empty() const {
    return accounts_.empty();
}

std::optional<Identity> UserStore::CheckPassword(std::string_view user,
                                                 std::string_view password) const {
    // Tokens are skipped, so a token's name given with a password takes the same path as an
    // unknown user.
    const auto found = std::find_if(accounts_.begin(), accounts_.end(),
                                    [&](const Account& a) { return !a.token && a.name == user; });
    if (found == accounts_.end()) {
        // The result is dropped on purpose; the call is there only for the time it takes.
        VerifyPassword(DummyHash(), password);
        return std::nullopt;
    }
    if (!VerifyPassword(found->hash, password)) {
        return std::nullopt;
    }
    return IdentityOf(*found);
}

std::optional<Identity> UserStore::CheckToken(std::string_view token) const {
    // The file holds only hashes of tokens, so the offered one is hashed the same way and the two
    // texts are compared.
    const std::string hash = TokenHash(token);
    for (const Account& account : accounts_) {
        if (account.token && SameSecret(account.hash, hash)) {
            return IdentityOf(account);
        }
    }
    return std::nullopt;
}

std::optional<Identity> UserStore::Find(std::string_view name) const {
    const auto found = std::find_if(accounts_.begin(), accounts_.end(),
                                    [&](const Account& a) { return a.name == name; });
    if (found == accounts_.end()) {
        return std::nullopt;
    }
    return IdentityOf(*found);
}

std::vector<Identity> UserStore::List() const {
    std::vector<Identity> list;
    for (const Account& account : accounts_) {
        list.push_back(IdentityOf(account));
    }
    return list;
}

// Reads the file again under the folder's lock, lets `change` edit the accounts (it answers why
// not, or nothing), and writes the result.
template <class Change>
std::string UserStore::Update(const std::string& folder, Change change) {
    std::string error;
    // Must stay in scope until the method returns: Load, the change and the write all happen under
    // it. Loading before the lock could bring back accounts that another command has just removed.
    const UniqueFd lock = LockFolder(folder, error);
    if (!lock.Valid()) {
        return error;
    }
    std::optional<UserStore> current = Load(folder, error);
    if (!current) {
        return error;
    }
    // The change edits `current`, not this store, so a refusal leaves both the file and
    // `accounts_` as they were.
    if (error = change(current->accounts_); !error.empty()) {
        return error;
    }
    if (!WritePrivateFile(folder, kFileName, FormatUsersFile(current->accounts_), error)) {
        return error;
    }
    // Reached only after a successful write. It also brings in what other commands have changed in
    // the file since this store was loaded.
    accounts_ = std::move(current->accounts_);
    return {};
}

std::string UserStore::AddUser(const std::string& folder, const std::string& name, Role role,
                               std::string_view password) {
    if (std::string problem = NameProblem(name); !problem.empty()) {
        return problem;
    }
    if (password.empty()) {
        return "the password is empty";
    }
    // Hashing is slow by design and is done before Update takes the folder's lock, so other
    // commands do not wait for it. A name that is already taken is therefore found only after the
    // hash is made.
    std::optional<std::string> hash = HashPassword(password);
    if (!hash) {
        return "not enough memory to hash the password";
    }
    return Update(folder, Adding({name, role, false, std::move(*hash)}));
}

std::string UserStore::AddToken(const std::string& folder, const std::string& name, Role role,
                                std::string& token) {
    if (std::string problem = NameProblem(name); !problem.empty()) {
        return problem;
    }
    std::string made = std::string(kTokenPrefix) + RandomText(kTokenBytes);
    std::string error = Update(folder, Adding({name, role, true, TokenHash(made)}));
    // The caller gets the token only once its hash is in the file; on failure `token` is left
    // untouched.
    if (error.empty()) {
        token = made;
    }
    // Wipes the local copy on both paths; the caller's `token` is a separate string and keeps its
    // text.
    sodium_memzero(made.data(), made.size());
    return error;
}

std::string UserStore::RemoveUser(const std::string& folder, const std::string& name) {
    return Update(folder, Removing(name, false));
}

std::string UserStore::RemoveToken(const std::string& folder, const std::string& name) {
    return Update(folder, Removing(name, true));
}
