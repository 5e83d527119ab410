// The minimal program that does a router port's job, for router_bench's ratio: one poll() loop on
// 127.0.0.1 that answers every block a client sends with ACK and writes the same block to every
// client at once, the sender included. No device, no model, no locks. It prints "listening PORT"
// once it listens.
//   router_echo_baseline
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

void WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n <= 0) {
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

int main() {
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (::bind(server, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(server, 256) != 0 ||
        ::getsockname(server, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1\n");
        return 1;
    }
    std::printf("listening %d\n", ntohs(a.sin_port));
    std::fflush(stdout);

    std::vector<pollfd> fds{{server, POLLIN, 0}};
    std::vector<std::string> buffers{{}};
    while (::poll(fds.data(), fds.size(), -1) > 0) {
        if ((fds[0].revents & POLLIN) != 0) {
            const int client = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
            const int on = 1;
            ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            fds.push_back({client, POLLIN, 0});
            buffers.emplace_back();
        }
        for (std::size_t n = 1; n < fds.size(); ++n) {
            if (fds[n].revents == 0) {
                continue;
            }
            char chunk[4096];
            const ssize_t got = ::recv(fds[n].fd, chunk, sizeof chunk, 0);
            if (got <= 0) {
                ::close(fds[n].fd);
                fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(n));
                buffers.erase(buffers.begin() + static_cast<std::ptrdiff_t>(n));
                --n;
                continue;
            }
            std::string& buffer = buffers[n];
            buffer.append(chunk, static_cast<std::size_t>(got));
            for (auto end = buffer.find("\n\n"); end != std::string::npos;
                 end = buffer.find("\n\n")) {
                const std::string block = buffer.substr(0, end + 2);
                buffer.erase(0, end + 2);
                WriteAll(fds[n].fd, "ACK\n\n");
                for (std::size_t k = 1; k < fds.size(); ++k) {
                    WriteAll(fds[k].fd, block);
                }
            }
        }
    }
    return 0;
}
