#pragma once

// Who may do what through lumarixd's HTTP side: users with a password, tokens for control
// systems, the throttle on failed logins and the browser sessions. No toolkit; libsodium does the
// hashing (Argon2id for passwords, SHA-256 for the random tokens) and the random numbers.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Each role includes the ones before it.
enum class Role { Viewer, Operator, Installer, Admin };
std::optional<Role> ParseRole(std::string_view word);  // "viewer", "operator", ...
std::string_view RoleName(Role role);

struct Identity {
    std::string name;  // a user's name, or a token's
    Role role = Role::Viewer;
    bool token = false;
};

// Letters, digits, '.', '_' and '-', 1 to 32 of them; a user and a token never share one.
bool IsAccountName(std::string_view name);

// Equal secrets (a CSRF token, say) in a time that does not depend on where they differ.
bool SameSecret(std::string_view a, std::string_view b);

// One line of the users file, as parsed and written (see UsersFile.h).
struct Account {
    std::string name;
    Role role = Role::Viewer;
    bool token = false;
    std::string hash;  // a user's Argon2id string, a token's "sha256:" and 64 hex digits
};

// The users and tokens of a site: the file "users" in the service's state folder, mode 0600,
// salted hashes only. Load again on SIGHUP. Reading is const and safe from several threads.
class UserStore {
public:
    static constexpr const char* kFileName = "users";

    // No file yet is an empty store. A file that others may read, or that cannot be read or
    // parsed, is refused with a message naming it: never reset, never half taken.
    static std::optional<UserStore> Load(const std::string& folder, std::string& error);
    bool Empty() const;  // no user and no token: the service listens on loopback only
    // Whether the user or token exists, never which of name and password was wrong; an unknown
    // user costs as much time as a wrong password.
    std::optional<Identity> CheckPassword(std::string_view user, std::string_view password) const;
    std::optional<Identity> CheckToken(std::string_view token) const;
    std::optional<Identity> Find(std::string_view name) const;
    // For `lumarixd user|token ...`: each reads the file again under a lock, changes it and
    // writes it atomically (this store follows), or says why not (no secret in the message).
    std::string AddUser(const std::string& folder, const std::string& name, Role role,
                        std::string_view password);
    std::string RemoveUser(const std::string& folder, const std::string& name);
    std::string AddToken(const std::string& folder, const std::string& name, Role role,
                         std::string& token);  // the token made, shown once
    std::string RemoveToken(const std::string& folder, const std::string& name);
    std::vector<Identity> List() const;  // in the file's order

private:
    template <class Change>
    std::string Update(const std::string& folder, Change change);

    std::vector<Account> accounts_;
};

// Failed logins slowed per address: after `freeFailures` failures each next attempt waits a
// delay that doubles up to `maxDelayMs`; an address quiet for `forgetMs` starts afresh. At most
// `maxAddresses` are remembered (the quietest go first), so many addresses cost bounded memory.
struct ThrottleLimits {
    int freeFailures = 3;
    std::int64_t firstDelayMs = 1000;
    std::int64_t maxDelayMs = 30000;
    std::int64_t forgetMs = 15 * 60 * 1000;
    std::size_t maxAddresses = 10000;
};

class LoginThrottle {
public:
    explicit LoginThrottle(ThrottleLimits limits = {}) : limits_(limits) {}
    // The time the next attempt from `address` must wait; 0 when it may go ahead.
    std::int64_t DelayMs(const std::string& address, std::int64_t nowMs) const;
    void Failed(const std::string& address, std::int64_t nowMs);
    void Succeeded(const std::string& address);
    std::size_t Remembered() const { return failures_.size(); }

private:
    struct Failures {
        int count = 0;
        std::int64_t lastMs = 0;
    };
    bool Quiet(const Failures& failures, std::int64_t nowMs) const;

    ThrottleLimits limits_;
    std::unordered_map<std::string, Failures> failures_;
};

// Browser sessions: a random id for the cookie and a CSRF token, ended by log-out or idle time.
// At most `maxSessions` live at once; a new one beyond that ends the least recently used.
class SessionStore {
public:
    explicit SessionStore(std::int64_t idleMs, std::size_t maxSessions = 1000);
    struct Session {
        std::string id;
        std::string csrf;
        Identity identity;
    };
    Session Create(const Identity& identity, std::int64_t nowMs);
    // The session of a cookie id, its idle time renewed; none when unknown or expired.
    std::optional<Session> Find(const std::string& id, std::int64_t nowMs);
    void End(const std::string& id);
    // After the users were read again: sessions of removed users end, the others take the
    // user's role now.
    void Refresh(const UserStore& users);
    std::size_t Count() const { return sessions_.size(); }

private:
    struct Stored {
        Session session;
        std::int64_t lastMs = 0;
    };

    std::int64_t idleMs_;
    std::size_t maxSessions_;
    // Keyed by a hash of the id, so that a lookup's time tells nothing about the ids.
    std::unordered_map<std::string, Stored> sessions_;
};
