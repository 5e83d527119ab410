// lumarixd's router protocol port against a switcher-sim on loopback UDP: a route request to its
// status block at the requesting client and at 100 others, beside router_echo_baseline (a poll()
// loop that answers ACK and writes the request's block to every client) in the same run, in
// turns, as a ratio. The service's figure holds the lock check, the device's confirmation over
// UDP, the change stored in the site's SQLite file and each client's own view of it; the
// baseline's only the TCP round trips. The service's state folder is a temporary folder:
// TMPDIR=/dev/shm puts its database on tmpfs.
//   router_bench [--routes N] [--clients N]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/daemon/ChildGuard.h"
#include "tests/support/FreePort.h"
#include "tests/support/PrivateLoopback.h"
#include "tests/support/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    int routes = 200;
    // Counts the clients beside the requester, so each Target opens one connection more than this.
    int clients = 100;
};

// Text that is not a number becomes 0 through atoi and is raised to 1, as are negative values. At
// least one route and one other client keep requesterMs and othersMs filled, which Percentile
// needs: it takes the size less one.
Options ParseOptions(int argc, char** argv) {
    Options options;
    for (int k = 1; k + 1 < argc; k += 2) {
        const std::string name = argv[k];
        const int value = std::atoi(argv[k + 1]);
        if (name == "--routes") {
            options.routes = std::max(1, value);
        } else if (name == "--clients") {
            options.clients = std::max(1, value);
        } else {
            throw std::runtime_error("unknown option " + name);
        }
    }
    return options;
}

// One client connection: blocking connect, then reads without waiting.
struct Connection {
    int fd = -1;
    std::string buffer;

    explicit Connection(int port) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
            throw std::runtime_error("cannot connect to port " + std::to_string(port));
        }
        // Without Nagle's delay a small request goes out at once instead of waiting for earlier
        // data to be acknowledged, which would add to the measured time.
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    ~Connection() { ::close(fd); }
    // A copy would close the same descriptor a second time.
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // A partly sent text counts as a failure. MSG_NOSIGNAL turns a closed peer into an error
    // return instead of a SIGPIPE that would end the bench.
    void Send(const std::string& text) const {
        if (::send(fd, text.data(), text.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(text.size())) {
            throw std::runtime_error("a client could not send");
        }
    }
    // The whole blocks that arrived so far.
    std::vector<std::string> Blocks() {
        char chunk[65536];
        // One read of at most 64 KiB. When nothing is waiting recv gives -1, the buffer stays as
        // it was and the result is empty.
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (got > 0) {
            buffer.append(chunk, static_cast<std::size_t>(got));
        }
        std::vector<std::string> blocks;
        // A block ends with an empty line. From "ACK\n\nVIDEO" the first five characters are cut
        // off as a block, and "VIDEO" stays in the buffer until a later read completes it.
        for (auto end = buffer.find("\n\n"); end != std::string::npos; end = buffer.find("\n\n")) {
            blocks.push_back(buffer.substr(0, end + 2));
            buffer.erase(0, end + 2);
        }
        return blocks;
    }
};

// One port with its clients, the first of them the requester.
struct Target {
    // A client's index here is also its index in Round's seen and fds, so the order must not
    // change during a round.
    std::vector<std::unique_ptr<Connection>> clients;
    std::array<int, 8> routes{};  // as the requester last saw them
    std::vector<double> requesterMs;
    std::vector<double> othersMs;

    Target(int port, int others, bool prelude) {
        for (int n = 0; n <= others; ++n) {
            clients.push_back(std::make_unique<Connection>(port));
        }
        // The baseline sends nothing on connect, so waiting for a prelude there would run into
        // Await's time limit.
        if (!prelude) {
            return;
        }
        // All clients read up to the end of the prelude first, so that the first timed round does
        // not have to take it in.
        for (const auto& client : clients) {
            if (!Await(*client, "END PRELUDE:\n")) {
                throw std::runtime_error("no prelude");
            }
        }
        const auto at = prelude_.find("VIDEO OUTPUT ROUTING:\n");
        for (int k = 0; k < 8 && at != std::string::npos; ++k) {
            // The search begins at the header, whose own line end serves output 0. In "\n0 3\n"
            // the offset of 3 skips the line end, the one-digit output and the space, and atoi
            // reads 3.
            const auto line = prelude_.find("\n" + std::to_string(k) + " ", at);
            routes[static_cast<std::size_t>(k)] = std::atoi(prelude_.c_str() + line + 3);
        }
    }

    // Reads until a block that starts with `start` arrives (the prelude kept from the first).
    bool Await(Connection& client, const std::string& start) {
        const auto until = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < until) {
            for (const std::string& block : client.Blocks()) {
                // Only the requester's blocks are kept, since routes is filled from what it saw.
                // The block that ends the wait is added too.
                if (&client == clients.front().get()) {
                    prelude_ += block;
                }
                if (block.rfind(start, 0) == 0) {
                    return true;
                }
            }
            // The 100 ms limit brings the loop back to its deadline even when the peer stays
            // silent.
            pollfd p{client.fd, POLLIN, 0};
            ::poll(&p, 1, 100);
        }
        return false;
    }

    // Sends one route and times the status block at every client.
    void Round(int output, int input) {
        // The line ends on both sides make the later search exact: "\n3 5\n" is not found in "13
        // 5" or "3 50".
        const std::string line = "\n" + std::to_string(output) + " " + std::to_string(input) + "\n";
        // Taken before the send, so that handing over the request is part of every client's time.
        const auto started = Clock::now();
        clients.front()->Send("VIDEO OUTPUT ROUTING:" + line + "\n");
        // A negative time means not seen yet. It lets a client count once only, so a repeated
        // block cannot lower waiting again.
        std::vector<double> seen(clients.size(), -1);
        std::size_t waiting = clients.size();
        std::vector<pollfd> fds;
        for (const auto& client : clients) {
            fds.push_back({client->fd, POLLIN, 0});
        }
        const auto until = started + std::chrono::seconds(10);
        while (waiting > 0 && Clock::now() < until) {
            ::poll(fds.data(), fds.size(), 100);
            // Clients are read one after another, so a late index also bears the reading of those
            // before it. Both targets are read by this same loop.
            for (std::size_t n = 0; n < clients.size(); ++n) {
                if ((fds[n].revents & POLLIN) == 0) {
                    continue;
                }
                for (const std::string& block : clients[n]->Blocks()) {
                    // The requester's ACK fails the first test, and a routing block about another
                    // route fails the second.
                    if (seen[n] < 0 && block.rfind("VIDEO OUTPUT ROUTING:\n", 0) == 0 &&
                        block.find(line) != std::string::npos) {
                        seen[n] = std::chrono::duration<double, std::milli>(Clock::now() - started)
                                      .count();
                        --waiting;
                    }
                }
            }
        }
        if (waiting > 0) {
            throw std::runtime_error(std::to_string(waiting) + " clients got no status block");
        }
        // Reached only when every client has answered, so a failed round adds no times. With the
        // defaults, 200 rounds give 200 requester times and 20000 of the others.
        requesterMs.push_back(seen.front());
        othersMs.insert(othersMs.end(), seen.begin() + 1, seen.end());
        routes[static_cast<std::size_t>(output)] = input;
    }

private:
    std::string prelude_;
};

// Takes a copy, because it sorts. The index is rounded down: of 200 values, 0.5 picks index 99 and
// 0.99 picks index 197. The values must not be empty.
double Percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

void Row(const char* what, const std::vector<double>& service, const std::vector<double>& baseline,
         double p) {
    const double a = Percentile(service, p);
    const double b = Percentile(baseline, p);
    std::printf("%-26s %10.3f ms %10.3f ms %8.1fx\n", what, a, b, a / b);
}

int Run(const Options& options) {
    child_guard::Install();
    // Declared before the processes and so destroyed after them: the folder outlasts the service
    // that keeps its state there.
    TempDir dir;
    setenv("XDG_RUNTIME_DIR", dir.Root().c_str(), 1);
    const std::string address = PrivateLoopback();
    const std::uint16_t simPort = FreeLoopbackPort(SOCK_DGRAM);
    const std::uint16_t routerPort = FreeLoopbackPort(SOCK_STREAM);
    GuardedProcess sim({"--udp", address, "--udp-port", std::to_string(simPort), "--quiet"});
    if (!sim->WaitFor("ready")) {
        throw std::runtime_error("switcher-sim did not start: " + sim->Output());
    }
    const std::string config = dir.Path("lumarixd.conf");
    // The temporary stream is destroyed at the end of this statement, which writes out and closes
    // the file before the service starts and reads it.
    std::ofstream(config) << "[site]\nstate_folder = " << dir.Path("state")
                          << "\n\n[device.rack]\nlink = udp:" << address << ":" << simPort
                          << "\nvideohub_listen = 127.0.0.1:" << routerPort << "\n";
    GuardedProcess service({"--foreground", "--config", config}, LUMARIXD_PATH);
    // "rack" is the name the configuration above gives the device, so the two must change
    // together.
    if (!service->WaitFor("rack: online")) {
        throw std::runtime_error("lumarixd did not start: " + service->Output());
    }
    GuardedProcess baseline({}, BASELINE_PATH);
    if (!baseline->WaitFor("listening ")) {
        throw std::runtime_error("the baseline did not start");
    }
    const std::string said = baseline->Output();
    // "listening " has ten characters, so the offset lands on the first digit, and atoi stops at
    // the line end.
    const int baselinePort = std::atoi(said.c_str() + said.find("listening ") + 10);

    Target hub(routerPort, options.clients, true);
    Target echo(baselinePort, options.clients, false);
    for (int r = 0; r < options.routes; ++r) {
        const int output = r % 8;
        // The step is 1 to 7, never a multiple of 8, so each request asks for an input other than
        // the current one. For r = 10, output 2 on input 2 gets (2 + 1 + 1) % 8 = 4.
        const int input = (hub.routes[static_cast<std::size_t>(output)] + 1 + r / 8 % 7) % 8;
        // Relies on Round having stored the last input in hub.routes. The baseline gets the same
        // request right after, so a change in the machine's load tends to touch both.
        hub.Round(output, input);
        echo.Round(output, input);
    }
    std::printf(
        "router_bench: %d routes, the requester and %d other clients; lumarixd with a "
        "switcher-sim against router_echo_baseline, in turns\n",
        options.routes, options.clients);
    std::printf("%-26s %13s %13s %9s\n", "", "lumarixd", "baseline", "ratio");
    Row("requester median", hub.requesterMs, echo.requesterMs, 0.5);
    Row("requester p99", hub.requesterMs, echo.requesterMs, 0.99);
    Row("other clients median", hub.othersMs, echo.othersMs, 0.5);
    Row("other clients p99", hub.othersMs, echo.othersMs, 0.99);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        // Catching here makes the stack unwind, so the destructors of Run's processes and folder
        // run on a failure too.
        return Run(ParseOptions(argc, argv));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "router_bench: %s\n", e.what());
        return 1;
    }
}
