#pragma once

#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/serial/UniqueFd.h"
#include "ctl/HttpResponse.h"
#include "ctl/TlsLibrary.h"

// One HTTP request over its own TCP connection (TLS on it for https), driven by Qt Core's event
// loop on the system's sockets: the host resolved, each of its addresses tried in turn, the
// request written, the answer read until it is whole or the connection ends. Start() returns at
// once; `ended` runs once, on the loop's thread, when the exchange is over or was aborted.
class HttpConnection : public QObject {
    Q_OBJECT
public:
    struct Target {
        std::string host;  // a name, an IPv4 address or an IPv6 address without brackets
        std::uint16_t port = 0;
        bool tls = false;
        std::string caFile;  // with tls: certificates trusted besides the system's
    };
    struct Outcome {
        bool answered = false;  // `response` is whole
        bool sent = false;      // the request went out (the service may have acted on it)
        bool refused = false;   // no one listens at any of the host's addresses
        std::string error;      // why there is no answer
        HttpResponse response;
    };

    explicit HttpConnection(std::function<void(const Outcome&)> ended);
    ~HttpConnection() override;
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    void Start(Target target, std::string request);
    // Ends the exchange now with `why` (a deadline, Ctrl-C); nothing when it already ended.
    void Abort(const std::string& why);

private:
    enum class Phase { Resolving, Connecting, Handshaking, Writing, Reading, Over };
    struct Lookup;

    void Resolved(int status, std::vector<std::vector<char>> addresses);
    void ConnectNext();
    void Advance();
    void Handshake();
    void Write();
    void Read();
    // TLS's wish for the next wake: read or write readiness. False when it failed.
    bool WaitForTls(int result, const char* what);
    void Watch(bool read, bool write);
    void Finish(std::string error = {});
    void DropSocket();

    std::function<void(const Outcome&)> ended_;
    Target target_;
    std::string request_;
    std::size_t written_ = 0;
    Phase phase_ = Phase::Over;
    Outcome outcome_;
    std::shared_ptr<Lookup> lookup_;
    std::vector<std::vector<char>> addresses_;  // sockaddr of each, in the resolver's order
    std::size_t nextAddress_ = 0;
    int lastConnectError_ = 0;
    UniqueFd fd_;
    QPointer<QSocketNotifier> reader_;
    QPointer<QSocketNotifier> writer_;
    const TlsLibrary* tls_ = nullptr;
    TlsLibrary::Context context_{nullptr, {nullptr}};
    TlsLibrary::Session session_{nullptr, {nullptr}};  // goes before the context it came from
};
