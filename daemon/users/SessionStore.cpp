/*
 * Keeps sessions in memory under the hash of their id; the caller gets the id itself from Create
 * and hands it back to Find and End. Time comes in as `nowMs`, so all calls must use the same
 * clock. Refresh brings the stored identities in line with a UserStore.
 */
#include <algorithm>

#include "daemon/users/Secrets.h"
#include "daemon/users/Users.h"

namespace {

constexpr std::size_t kSecretBytes = 32;

}  // namespace

SessionStore::SessionStore(std::int64_t idleMs, std::size_t maxSessions)
    : idleMs_(idleMs), maxSessions_(std::max<std::size_t>(maxSessions, 1)) {}

SessionStore::Session SessionStore::Create(const Identity& identity, std::int64_t nowMs) {
    // Expired sessions are swept only when the store is full; if none has expired, the one with
    // the oldest `lastMs` goes. The limit is at least 1, so min_element has an element to find.
    if (sessions_.size() >= maxSessions_) {
        for (auto it = sessions_.begin(); it != sessions_.end();) {
            it = nowMs - it->second.lastMs > idleMs_ ? sessions_.erase(it) : std::next(it);
        }
        if (sessions_.size() >= maxSessions_) {
            sessions_.erase(std::min_element(
                sessions_.begin(), sessions_.end(),
                [](const auto& a, const auto& b) { return a.second.lastMs < b.second.lastMs; }));
        }
    }
    Session session{RandomText(kSecretBytes), RandomText(kSecretBytes), identity};
    sessions_[TokenHash(session.id)] = {session, nowMs};
    return session;
}

std::optional<SessionStore::Session> SessionStore::Find(const std::string& id, std::int64_t nowMs) {
    const auto found = sessions_.find(TokenHash(id));
    if (found == sessions_.end()) {
        return std::nullopt;
    }
    // With idleMs_ 1000 and lastMs 5000, a call at 6000 still renews the session and one at 6001
    // ends it.
    if (nowMs - found->second.lastMs > idleMs_) {
        sessions_.erase(found);
        return std::nullopt;
    }
    found->second.lastMs = nowMs;
    return found->second.session;
}

void SessionStore::End(const std::string& id) {
    sessions_.erase(TokenHash(id));
}

void SessionStore::Refresh(const UserStore& users) {
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        Identity& identity = it->second.session.identity;
        const std::optional<Identity> now = users.Find(identity.name);
        // The kind is compared too, so a session does not pass from a removed user to a token of
        // the same name.
        if (!now || now->token != identity.token) {
            it = sessions_.erase(it);
            continue;
        }
        identity.role = now->role;
        ++it;
    }
}
