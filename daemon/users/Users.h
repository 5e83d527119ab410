#pragma once

// CONTRACT DRAFT (the lead's): what the HTTP front end binds. The users engineer implements it
// (toolkit-free, no Qt needed) and may refine details, keeping names and meaning.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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

// The users and tokens of a site: a file in the service's state folder ("users", mode 0600),
// salted PBKDF2 hashes only. Load again on SIGHUP.
class UserStore {
public:
    static std::optional<UserStore> Load(const std::string& folder, std::string& error);
    bool Empty() const;  // no user and no token: the service listens on loopback only
    std::optional<Identity> CheckPassword(std::string_view user, std::string_view password) const;
    std::optional<Identity> CheckToken(std::string_view token) const;
    // For `lumarixd user|token ...`: each writes the file (atomically) or says why not.
    std::string AddUser(const std::string& folder, const std::string& name, Role role,
                        std::string_view password);
    std::string RemoveUser(const std::string& folder, const std::string& name);
    std::string AddToken(const std::string& folder, const std::string& name, Role role,
                         std::string& token);  // the token made, shown once
    std::vector<Identity> List() const;
};

// Failed logins slowed per address: the delay the next attempt from `address` must wait.
class LoginThrottle {
public:
    std::int64_t DelayMs(const std::string& address, std::int64_t nowMs) const;
    void Failed(const std::string& address, std::int64_t nowMs);
    void Succeeded(const std::string& address);
};

// Browser sessions: a random id for the cookie and a CSRF token, ended by log-out or idle time.
class SessionStore {
public:
    explicit SessionStore(std::int64_t idleMs);
    struct Session {
        std::string id;
        std::string csrf;
        Identity identity;
    };
    Session Create(const Identity& identity, std::int64_t nowMs);
    // The session of a cookie id, its idle time renewed; none when unknown or expired.
    std::optional<Session> Find(const std::string& id, std::int64_t nowMs);
    void End(const std::string& id);
};
