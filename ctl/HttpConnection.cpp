/*
 * Sends one prepared HTTP request over TCP, with TLS if the target asks for it, and hands the
 * outcome to a callback, without blocking the event loop. Start begins a chain of phases:
 * resolving, connecting, an optional handshake, writing, reading, over. Socket notifiers call
 * Advance, which resumes the step of the current phase, and each step either waits through Watch
 * or moves on. All ends meet in Finish, which releases the socket and calls back once per request.
 * Only the name lookup leaves the loop's thread, and it shares nothing with the connection but a
 * mutex-guarded owner pointer.
 */
#include "ctl/HttpConnection.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <QMetaObject>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

// Copies the raw socket addresses, IPv4 and IPv6 of different lengths, in the resolver's order.
// The copies outlive the freed list and can be passed between threads.
std::vector<std::vector<char>> AddressesOf(const addrinfo* list) {
    std::vector<std::vector<char>> addresses;
    for (const addrinfo* a = list; a != nullptr; a = a->ai_next) {
        const auto* bytes = reinterpret_cast<const char*>(a->ai_addr);
        addresses.emplace_back(bytes, bytes + a->ai_addrlen);
    }
    return addresses;
}

// Returns getaddrinfo's status and fills the addresses only on 0. Naming the socket type keeps the
// same address from being listed once per protocol, and AI_NUMERICSERV spares a service lookup for
// a port that is already a number.
int Resolve(const std::string& host, std::uint16_t port, int flags,
            std::vector<std::vector<char>>& addresses) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags | AI_NUMERICSERV;
    addrinfo* list = nullptr;
    const int status = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list);
    if (status == 0) {
        addresses = AddressesOf(list);
        ::freeaddrinfo(list);
    }
    return status;
}

bool IsAddress(const std::string& host) {
    in6_addr any{};
    return ::inet_pton(AF_INET, host.c_str(), &any) == 1 ||
           ::inet_pton(AF_INET6, host.c_str(), &any) == 1;
}

}  // namespace

// A name lookup runs on a thread of its own, since the system's resolver blocks: the loop keeps
// serving Ctrl-C and the deadline. An aborted lookup is left to end by itself; it then finds
// its connection gone and posts nothing.
struct HttpConnection::Lookup {
    // The thread holds this while it checks owner and posts its result, so the connection cannot
    // be destroyed between the two.
    std::mutex mutex;
    HttpConnection* owner = nullptr;  // null once the connection no longer waits for it
};

HttpConnection::HttpConnection(std::function<void(const Outcome&)> ended)
    : ended_(std::move(ended)) {}

// Clearing the owner keeps a running lookup from posting to a dead object. A result already queued
// is dropped by Qt, as the connection is its receiver. The callback is not called from here.
HttpConnection::~HttpConnection() {
    if (lookup_) {
        std::lock_guard<std::mutex> lock(lookup_->mutex);
        lookup_->owner = nullptr;
    }
    DropSocket();
}

// The callback does not run inside this call: early failures and numeric addresses are queued too.
// The caller can finish its own set-up first, but the event loop must run for anything to happen.
void HttpConnection::Start(Target target, std::string request) {
    target_ = std::move(target);
    request_ = std::move(request);
    outcome_ = {};
    written_ = 0;
    phase_ = Phase::Resolving;
    if (target_.tls) {
        std::string error;
        tls_ = TlsLibrary::Get(error);
        if (tls_ == nullptr) {
            QMetaObject::invokeMethod(
                this, [this, error] { Finish(error); }, Qt::QueuedConnection);
            return;
        }
    }
    std::vector<std::vector<char>> addresses;
    const int numeric = Resolve(target_.host, target_.port, AI_NUMERICHOST, addresses);
    if (numeric != EAI_NONAME) {  // an address, or a host that no lookup can find
        QMetaObject::invokeMethod(
            this, [this, numeric, addresses] { Resolved(numeric, addresses); },
            Qt::QueuedConnection);
        return;
    }
    lookup_ = std::make_shared<Lookup>();
    lookup_->owner = this;
    // The thread gets copies of host and port and a share of the Lookup, and does not capture
    // this, because the connection may be gone before the resolver returns. AI_ADDRCONFIG leaves
    // out address families the machine itself has no address for.
    std::thread([lookup = lookup_, host = target_.host, port = target_.port] {
        std::vector<std::vector<char>> found;
        const int status = Resolve(host, port, AI_ADDRCONFIG, found);
        std::lock_guard<std::mutex> lock(lookup->mutex);
        if (lookup->owner != nullptr) {
            HttpConnection* owner = lookup->owner;
            QMetaObject::invokeMethod(
                owner, [owner, status, found] { owner->Resolved(status, found); },
                Qt::QueuedConnection);
        }
    }).detach();
}

void HttpConnection::Resolved(int status, std::vector<std::vector<char>> addresses) {
    // A result queued just before an abort still arrives; the phase is Over by then and it is
    // ignored.
    if (phase_ != Phase::Resolving) {
        return;
    }
    lookup_.reset();
    if (status != 0 || addresses.empty()) {
        Finish("host " + target_.host + " not found" +
               (status != 0 ? std::string(" (") + ::gai_strerror(status) + ")" : std::string()));
        return;
    }
    addresses_ = std::move(addresses);
    nextAddress_ = 0;
    phase_ = Phase::Connecting;
    ConnectNext();
}

void HttpConnection::ConnectNext() {
    // The notifiers and any session belong to the failed socket and must go before a new
    // descriptor is stored.
    DropSocket();
    while (nextAddress_ < addresses_.size()) {
        const auto& address = addresses_[nextAddress_++];
        const auto* where = reinterpret_cast<const sockaddr*>(address.data());
        fd_.Reset(::socket(where->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (!fd_.Valid()) {
            lastConnectError_ = errno;
            continue;
        }
        if (::connect(fd_.Get(), where, static_cast<socklen_t>(address.size())) == 0 ||
            errno == EINPROGRESS) {
            Watch(false, true);  // writable once connected, or failed
            return;
        }
        // Saved before the reset, since closing the descriptor may change errno.
        lastConnectError_ = errno;
        fd_.Reset();
    }
    outcome_.refused = lastConnectError_ == ECONNREFUSED;
    Finish(outcome_.refused ? "connection refused" : std::strerror(lastConnectError_));
}

// Turns on exactly the directions that are needed. An idle socket is nearly always writable, so a
// write notifier left on would fire without end. Notifiers are created on first use and are bound
// to the current descriptor, which is why DropSocket discards them.
void HttpConnection::Watch(bool read, bool write) {
    const auto watch = [this](QPointer<QSocketNotifier>& notifier, QSocketNotifier::Type type,
                              bool on) {
        if (!notifier && on) {
            notifier = new QSocketNotifier(fd_.Get(), type, this);
            connect(notifier, &QSocketNotifier::activated, this, &HttpConnection::Advance);
        }
        if (notifier) {
            notifier->setEnabled(on);
        }
    };
    watch(reader_, QSocketNotifier::Read, read);
    watch(writer_, QSocketNotifier::Write, write);
}

// The order matters: notifiers stop before their descriptor is closed, and the session goes before
// the context and the socket it uses. Calling it with nothing open is harmless, and Finish and
// ConnectNext rely on that.
void HttpConnection::DropSocket() {
    for (QPointer<QSocketNotifier>* notifier : {&reader_, &writer_}) {
        if (*notifier) {
            (*notifier)->setEnabled(false);
            (*notifier)->deleteLater();  // may be the one whose signal runs now
            *notifier = nullptr;
        }
    }
    session_.reset();
    context_.reset();
    fd_.Reset();
}

// Both notifiers end here, and the phase rather than the direction picks the step, because TLS may
// have to read in order to write and the other way round.
void HttpConnection::Advance() {
    switch (phase_) {
        case Phase::Connecting: {
            // A non-blocking connect reports its result through SO_ERROR once the socket turns
            // writable; 0 means connected.
            int error = 0;
            socklen_t length = sizeof error;
            ::getsockopt(fd_.Get(), SOL_SOCKET, SO_ERROR, &error, &length);
            if (error != 0) {
                lastConnectError_ = error;
                ConnectNext();
                return;
            }
            if (target_.tls) {
                phase_ = Phase::Handshaking;
                Handshake();
            } else {
                phase_ = Phase::Writing;
                Write();
            }
            return;
        }
        case Phase::Handshaking:
            Handshake();
            return;
        case Phase::Writing:
            Write();
            return;
        case Phase::Reading:
            Read();
            return;
        case Phase::Resolving:
        case Phase::Over:
            return;
    }
}

// Must follow the failed TLS call directly, with that call's result, as SSL_get_error judges the
// two together. Returns true if the step should be repeated when the socket is ready, false if the
// request has been finished with an error.
bool HttpConnection::WaitForTls(int result, const char* what) {
    switch (tls_->SSL_get_error(session_.get(), result)) {
        case SSL_ERROR_WANT_READ:
            Watch(true, false);
            return true;
        case SSL_ERROR_WANT_WRITE:
            Watch(false, true);
            return true;
        default:
            Finish(tls_->LastError(what));
            return false;
    }
}

// Runs again each time the socket is ready, but the set-up happens only while there is no session.
// A new socket starts afresh, since DropSocket clears the session.
void HttpConnection::Handshake() {
    if (!session_) {
        context_ = TlsLibrary::Context(tls_->SSL_CTX_new(tls_->TLS_client_method()), {tls_});
        // The system's certificate authorities are loaded first; a CA file given by the target
        // adds to them and does not replace them.
        if (!context_ || tls_->SSL_CTX_set_default_verify_paths(context_.get()) != 1 ||
            (!target_.caFile.empty() &&
             tls_->SSL_CTX_load_verify_locations(context_.get(), target_.caFile.c_str(), nullptr) !=
                 1)) {
            Finish("TLS could not be set up: " + tls_->LastError("no reason given"));
            return;
        }
        // With SSL_VERIFY_PEER a client's handshake fails when the server's certificate does not
        // verify.
        tls_->SSL_CTX_set_verify(context_.get(), SSL_VERIFY_PEER, nullptr);
        session_ = TlsLibrary::Session(tls_->SSL_new(context_.get()), {tls_});
        // The certificate must name the host as the URL gives it: its address, or its name
        // (which the server also hears, to choose its certificate).
        const bool address = IsAddress(target_.host);
        const bool named =
            address ? tls_->X509_VERIFY_PARAM_set1_ip_asc(tls_->SSL_get0_param(session_.get()),
                                                          target_.host.c_str()) == 1
                    : tls_->SSL_set1_host(session_.get(), target_.host.c_str()) == 1 &&
                          tls_->SSL_ctrl(session_.get(), SSL_CTRL_SET_TLSEXT_HOSTNAME,
                                         TLSEXT_NAMETYPE_host_name,
                                         const_cast<char*>(target_.host.c_str())) == 1;
        if (!session_ || !named || tls_->SSL_set_fd(session_.get(), fd_.Get()) != 1) {
            Finish("TLS could not be set up: " + tls_->LastError("no reason given"));
            return;
        }
    }
    const int result = tls_->SSL_connect(session_.get());
    if (result == 1) {
        phase_ = Phase::Writing;
        Write();
        return;
    }
    // Real failures are sorted out here and not left to WaitForTls, so that a certificate problem
    // can be named below.
    const int why = tls_->SSL_get_error(session_.get(), result);
    if (why == SSL_ERROR_WANT_READ || why == SSL_ERROR_WANT_WRITE) {
        WaitForTls(result, "");
        return;
    }
    // The verification result says more than the general TLS error, so it is preferred when the
    // certificate was the cause.
    const long verified = tls_->SSL_get_verify_result(session_.get());
    Finish(std::string("SSL handshake failed: ") +
           (verified != X509_V_OK ? tls_->X509_verify_cert_error_string(verified)
                                  : tls_->LastError("the server broke off").c_str()));
}

// written_ survives between calls, so a partial send goes on where it stopped: of 10000 bytes with
// 4096 taken, the next try starts at 4096 with 5904 left. After a TLS wait the same pointer and
// length are offered again, as SSL_write requires of a retry.
void HttpConnection::Write() {
    while (written_ < request_.size()) {
        const char* from = request_.data() + written_;
        const std::size_t left = request_.size() - written_;
        if (session_) {
            const int n = tls_->SSL_write(session_.get(), from, static_cast<int>(left));
            if (n <= 0) {
                WaitForTls(n, "the connection failed while sending");
                return;
            }
            written_ += static_cast<std::size_t>(n);
            continue;
        }
        // MSG_NOSIGNAL turns a connection closed by the server into an EPIPE error here; without
        // it SIGPIPE would by default end the process.
        const ssize_t n = ::send(fd_.Get(), from, left, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EAGAIN) {
                Watch(false, true);
                return;
            }
            Finish(std::strerror(errno));
            return;
        }
        written_ += static_cast<std::size_t>(n);
    }
    // Means that the whole request was handed to the system, not that the server received it.
    outcome_.sent = true;
    phase_ = Phase::Reading;
    Watch(true, false);
}

void HttpConnection::Read() {
    char buffer[16384];
    // Reads until nothing is left, because a TLS session can hold decrypted bytes that the socket
    // notifier does not announce; waiting after one read could stall.
    for (;;) {
        ssize_t n = 0;
        if (session_) {
            n = tls_->SSL_read(session_.get(), buffer, sizeof buffer);
            if (n <= 0) {
                const int why = tls_->SSL_get_error(session_.get(), static_cast<int>(n));
                if (why != SSL_ERROR_ZERO_RETURN && why != SSL_ERROR_SYSCALL) {
                    WaitForTls(static_cast<int>(n), "the connection failed while receiving");
                    return;
                }
                n = 0;  // closed, with or without TLS's own goodbye
            }
        } else {
            n = ::recv(fd_.Get(), buffer, sizeof buffer, 0);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                if (errno == EAGAIN) {
                    return;  // the read notifier stays on
                }
                Finish(std::strerror(errno));
                return;
            }
        }
        HttpResponse& response = outcome_.response;
        // Zero bytes means the server closed the connection. The response object then decides
        // whether what it has is a complete answer or one that was cut off.
        const HttpResponse::State state =
            n == 0 ? response.End()
                   : response.Feed(std::string_view(buffer, static_cast<std::size_t>(n)));
        if (state == HttpResponse::State::Complete) {
            outcome_.answered = true;
            Finish();
            return;
        }
        if (state == HttpResponse::State::Malformed) {
            // A connection's early end says so itself ("the connection closed within ...").
            Finish(n == 0 ? response.Problem() : "the answer is no HTTP: " + response.Problem());
            return;
        }
    }
}

// Ends the request at once, calling the callback before it returns. Once the request is over it
// does nothing, so a late deadline or Ctrl-C does no harm.
void HttpConnection::Abort(const std::string& why) {
    if (phase_ != Phase::Over) {
        Finish(why);
    }
}

void HttpConnection::Finish(std::string error) {
    if (phase_ == Phase::Over) {
        return;
    }
    // Set before the callback runs, so an Abort from inside it returns without reporting a second
    // time.
    phase_ = Phase::Over;
    outcome_.error = std::move(error);
    if (lookup_) {
        std::lock_guard<std::mutex> lock(lookup_->mutex);
        lookup_->owner = nullptr;
    }
    // The lock above has to be released first, as the mutex lives in the object that this may
    // free.
    lookup_.reset();
    DropSocket();
    if (ended_) {
        // Comes last, when the socket is already closed. An empty error means that a complete
        // answer was received.
        ended_(outcome_);
    }
}
