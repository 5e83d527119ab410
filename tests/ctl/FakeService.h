/*
 * Runs a small HTTP responder on a background thread. The constructor binds a loopback port and
 * starts the Serve loop, which passes each accepted connection to Answer and closes it afterwards,
 * so connections are served strictly one after another. Answer reads a request, records it, calls
 * the handler and writes the reply, which means the handler runs on the service thread and shares
 * whatever it captures with the test's thread. The mutex guards the recorded requests; the port is
 * settled before the thread starts and needs no lock.
 */
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/FreePort.h"

// A stand-in for lumarixd's HTTP side on 127.0.0.1: one request per connection, each answered by
// the test's handler, on a thread of its own so that the test may block on lumarixctl meanwhile.
// Enough HTTP/1.1 for lumarixctl's client (a request line, headers, a Content-Length body).
class FakeService {
public:
    struct Request {
        std::string method;
        std::string path;
        std::string authorization;
        std::string body;
    };
    struct Reply {
        int status = 200;  // 0: the connection closes without an answer
        std::string body;
        // When given: sent instead, piece by piece with a pause between, then the connection
        // closes (another framing, a cut answer, no HTTP at all).
        std::vector<std::string> raw = {};
    };
    using Handler = std::function<Reply(const Request&)>;

    explicit FakeService(Handler handler) : handler_(std::move(handler)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        // The port number is obtained before the bind, so another process can take it in between.
        // A failed bind leaves port_ at 0 and the loop asks again, up to 20 times.
        for (int attempt = 0; attempt < 20 && port_ == 0; ++attempt) {
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(FreeLoopbackPort(SOCK_STREAM));
            if (::bind(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) {
                port_ = ntohs(a.sin_port);
            }
        }
        // A failed socket() ends here too: every bind on descriptor -1 fails and port_ stays 0.
        if (port_ == 0 || ::listen(fd_, 8) != 0) {
            std::abort();
        }
        // Started in the constructor body, not in the initializer list, because mutex_ and
        // requests_ are declared after thread_ and must exist before Serve can touch them.
        thread_ = std::thread([this] { Serve(); });
    }
    ~FakeService() {
        // Serve sees the flag once its current poll or Answer returns. The join comes before the
        // close so that the loop never polls a closed descriptor.
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    FakeService(const FakeService&) = delete;
    FakeService& operator=(const FakeService&) = delete;

    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // Returns a copy, which the test can walk while further requests arrive. A request is recorded
    // before its handler runs, so a client that has its answer finds its request here.
    std::vector<Request> Requests() {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

private:
    void Serve() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            // The 50 ms limit is what lets an idle loop come back to check stop_.
            if (::poll(&p, 1, 50) <= 0) {
                continue;
            }
            const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                Answer(client);
                ::close(client);
            }
        }
    }

    // `name` must be given in lower case, since only the head is lowered for the search. The value
    // is cut from the original text and keeps its case, which matters for credentials.
    static std::string Header(const std::string& head, const std::string& name) {
        std::string lower = head;
        for (char& c : lower) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        const auto at = lower.find("\r\n" + name + ":");
        if (at == std::string::npos) {
            return {};
        }
        // Skips the line break, the name and the colon: for "content-length" that is 2 + 14 + 1 =
        // 17 characters past `at`. The last header has no line break after it, as Answer cuts the
        // head there; find then gives npos and substr runs to the end.
        const auto from = head.find_first_not_of(' ', at + 3 + name.size());
        return head.substr(from, head.find("\r\n", from) - from);
    }

    void Answer(int client) {
        std::string data;
        char chunk[4096];
        std::size_t headEnd = std::string::npos;
        std::size_t length = 0;
        // Reads until the head, its 4-byte separator and the body are in. With a head of 60 bytes
        // and a Content-Length of 10 that is 74 bytes. The npos test comes first, so the sum is
        // not formed before headEnd is known.
        while (headEnd == std::string::npos || data.size() < headEnd + 4 + length) {
            pollfd p{client, POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0) {
                return;
            }
            const ssize_t n = ::read(client, chunk, sizeof chunk);
            if (n <= 0) {
                return;
            }
            data.append(chunk, static_cast<std::size_t>(n));
            // Searches everything received so far, so a separator split between two reads is still
            // found.
            if (headEnd == std::string::npos && (headEnd = data.find("\r\n\r\n")) != data.npos) {
                const std::string contentLength = Header(data.substr(0, headEnd), "content-length");
                length = contentLength.empty() ? 0 : std::stoul(contentLength);
            }
        }
        const std::string head = data.substr(0, headEnd);
        Request request;
        request.method = head.substr(0, head.find(' '));
        const auto pathAt = head.find(' ') + 1;
        request.path = head.substr(pathAt, head.find(' ', pathAt) - pathAt);
        request.authorization = Header(head, "authorization");
        request.body = data.substr(headEnd + 4, length);
        {
            // The lock is released before the handler is called, so a handler may itself use
            // Requests() without a deadlock.
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(request);
        }
        const Reply reply = handler_(request);
        for (const std::string& piece : reply.raw) {
            [[maybe_unused]] const ssize_t written = ::write(client, piece.data(), piece.size());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // With raw pieces the status is ignored. Returning is enough to end the connection, since
        // Serve closes the client.
        if (reply.status == 0 || !reply.raw.empty()) {
            return;
        }
        const std::string text = "HTTP/1.1 " + std::to_string(reply.status) +
                                 " X\r\nContent-Type: application/json\r\nContent-Length: " +
                                 std::to_string(reply.body.size()) +
                                 "\r\nConnection: close\r\n\r\n" + reply.body;
        [[maybe_unused]] const ssize_t written = ::write(client, text.data(), text.size());
    }

    Handler handler_;
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<Request> requests_;
};
