#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "daemon/http/ApiBodies.h"
#include "daemon/http/ApiRoutes.h"
#include "daemon/http/RequestHeaders.h"
#include "daemon/users/Users.h"

// Who may ask what: every request's credentials (a bearer token, or the session cookie with its
// CSRF token for a change) checked against the site's users and the route's role, and the
// log-in that makes a session. Toolkit-free; the server hands it the headers as they came.

inline constexpr std::string_view kSessionCookie = "lumarix_session";
inline constexpr std::string_view kCsrfHeader = "X-CSRF-Token";

struct RequestCredentials {
    std::string authorization;  // the Authorization header
    std::string cookie;         // the Cookie header
    std::string csrf;           // the X-CSRF-Token header
    std::string origin;         // the Origin header, when a browser sent one
    std::string host;           // the Host header
};

struct GateAnswer {
    std::optional<Identity> identity;  // none for a route that needs no role
    int status = 200;                  // 401 or 403 when refused
    std::string error;
    std::string csrf;  // the session's, when the session cookie admitted it
    bool Admitted() const { return status == 200; }
};

class ApiGate {
public:
    // The identity every request has while the site has no user and no token (the service
    // listens on loopback only then).
    static Identity LocalIdentity() { return {"local", Role::Admin, false}; }

    ApiGate(UserStore users, std::int64_t sessionIdleMs);
    // The users and tokens read again (SIGHUP): a removed user's sessions end, a changed role
    // counts from the next request.
    void SetUsers(UserStore users);
    bool Open() const { return users_.Empty(); }
    // How long a browser session lasts unused.
    std::int64_t SessionIdleMs() const { return sessionIdleMs_; }

    GateAnswer Admit(const ApiRoute& route, const RequestCredentials& credentials,
                     std::int64_t nowMs);

    struct LoginAnswer {
        int status = 200;  // 400, 401, or 429 while the address must wait
        std::string error;
        std::int64_t retryAfterMs = 0;  // with 429
        std::optional<SessionStore::Session> session;
    };
    LoginAnswer LogIn(const LoginBody& body, const std::string& address, std::int64_t nowMs);
    void LogOut(const RequestCredentials& credentials);

private:
    GateAnswer Identify(const ApiRoute& route, const RequestCredentials& credentials,
                        std::int64_t nowMs);
    // The user as the store has it now; none when removed.
    std::optional<Identity> Current(const Identity& identity) const;

    UserStore users_;
    std::int64_t sessionIdleMs_;
    SessionStore sessions_;
    LoginThrottle throttle_;
};
