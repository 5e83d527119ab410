/*
 * Decides whether a request may go on, and turns a right password into a browser session. Admit()
 * lets a route without a role pass, has Identify() find who asks, by bearer token or else by
 * session cookie, and then compares that identity's role with the route's. LogIn() asks the
 * throttle before the password and creates the sessions that Identify() later finds by their
 * cookie. SetUsers() replaces the store that all of these read.
 */
#include "daemon/http/ApiGate.h"

namespace {

// "http://HOST:PORT" -> "HOST:PORT".
std::string_view OriginHost(std::string_view origin) {
    // An origin without "://", such as a browser's "null", comes back whole and so equals no
    // ordinary Host header.
    const auto scheme = origin.find("://");
    return scheme == std::string_view::npos ? origin : origin.substr(scheme + 3);
}

GateAnswer Refuse(int status, std::string error) {
    return {std::nullopt, status, std::move(error), {}};
}

}  // namespace

ApiGate::ApiGate(UserStore users, std::int64_t sessionIdleMs)
    : users_(std::move(users)), sessionIdleMs_(sessionIdleMs), sessions_(sessionIdleMs) {}

void ApiGate::SetUsers(UserStore users) {
    // The new store goes in first, because the sessions are refreshed against it.
    users_ = std::move(users);
    sessions_.Refresh(users_);
}

std::optional<Identity> ApiGate::Current(const Identity& identity) const {
    // A session keeps the identity of its log-in, so the name is looked up again for its present
    // role. A token of the same name does not count as the user.
    auto known = users_.Find(identity.name);
    if (!known || known->token) {
        return std::nullopt;
    }
    return known;
}

GateAnswer ApiGate::Identify(const ApiRoute& route, const RequestCredentials& credentials,
                             std::int64_t nowMs) {
    if (Open()) {
        return {LocalIdentity(), 200, {}, {}};
    }
    // An Authorization header decides alone: a wrong token is a 401 even beside a valid cookie. It
    // needs no CSRF token, since a browser does not add a bearer token by itself.
    if (!credentials.authorization.empty()) {
        const auto token = BearerToken(credentials.authorization);
        const auto identity = token ? users_.CheckToken(*token) : std::nullopt;
        if (!identity) {
            return Refuse(401, "the bearer token is not known");
        }
        return {identity, 200, {}, {}};
    }
    const auto id = CookieValue(credentials.cookie, kSessionCookie);
    if (!id) {
        return Refuse(401, "log in, or give a bearer token");
    }
    const auto session = sessions_.Find(*id, nowMs);
    const auto identity = session ? Current(session->identity) : std::nullopt;
    if (!identity) {
        if (session) {
            sessions_.End(*id);
        }
        return Refuse(401, "the session has ended; log in again");
    }
    if (route.Changes() && !SameSecret(credentials.csrf, session->csrf)) {
        return Refuse(403, "a change with the session cookie needs its " +
                               std::string(kCsrfHeader) + " header");
    }
    // A WebSocket cannot carry the CSRF header: a browser's upgrade must come from this site.
    if (route.id == ApiRouteId::Events && !credentials.origin.empty() &&
        OriginHost(credentials.origin) != credentials.host) {
        return Refuse(403, "the events of a session are for pages of this site");
    }
    return {identity, 200, {}, session->csrf};
}

GateAnswer ApiGate::Admit(const ApiRoute& route, const RequestCredentials& credentials,
                          std::int64_t nowMs) {
    if (!route.role) {
        return {};
    }
    auto answer = Identify(route, credentials, nowMs);
    // Relies on Role being ordered from least to most. A refusal from Identify() carries no
    // identity, so Admitted() must be tested first.
    if (answer.Admitted() && answer.identity->role < *route.role) {
        return Refuse(403, "this needs the role " + std::string(RoleName(*route.role)) + "; " +
                               answer.identity->name + " is " +
                               std::string(RoleName(answer.identity->role)));
    }
    return answer;
}

ApiGate::LoginAnswer ApiGate::LogIn(const LoginBody& body, const std::string& address,
                                    std::int64_t nowMs) {
    LoginAnswer answer;
    // Asked before the password is checked, so a waiting address gets its 429 even with the right
    // one.
    if (const auto wait = throttle_.DelayMs(address, nowMs); wait > 0) {
        answer.status = 429;
        answer.error = "too many failed log-ins from this address; try again later";
        answer.retryAfterMs = wait;
        return answer;
    }
    const auto identity = users_.CheckPassword(body.user, body.password);
    if (!identity) {
        throttle_.Failed(address, nowMs);
        answer.status = 401;
        answer.error = "wrong user or password";
        return answer;
    }
    throttle_.Succeeded(address);
    answer.session = sessions_.Create(*identity, nowMs);
    return answer;
}

void ApiGate::LogOut(const RequestCredentials& credentials) {
    if (const auto id = CookieValue(credentials.cookie, kSessionCookie)) {
        sessions_.End(*id);
    }
}
