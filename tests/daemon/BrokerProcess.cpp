#include "tests/daemon/BrokerProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace {

sockaddr_in Loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

bool Accepts(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in a = Loopback(port);
    const bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

}  // namespace

int FreeLoopbackPort(int type) {
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in a = Loopback(0);
    socklen_t length = sizeof a;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
        close(fd);
        throw std::runtime_error("no free port");
    }
    close(fd);
    return ntohs(a.sin_port);
}

BrokerProcess::BrokerProcess(const std::string& extraConfig)
    : port_(FreeLoopbackPort(SOCK_STREAM)) {
    configFile_ = dir_.Write("mosquitto.conf", "listener " + std::to_string(port_) +
                                                   " 127.0.0.1\npersistence false\n"
                                                   "log_dest file " +
                                                   dir_.Path("mosquitto.log") + "\n" + extraConfig);
    // Run as root, the broker becomes the user mosquitto, which must read what the test wrote.
    chmod(dir_.Root().c_str(), 0755);
    Start();
}

BrokerProcess::~BrokerProcess() {
    Stop();
}

void BrokerProcess::Start() {
    std::string program = MOSQUITTO_PATH;
    std::string c = "-c";
    std::string file = configFile_;
    char* argv[] = {program.data(), c.data(), file.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, dir_.Path("mosquitto.log").c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    const int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        pid_ = -1;
        throw std::runtime_error("cannot start " + program);
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Accepts(port_)) {
        if (std::chrono::steady_clock::now() > end) {
            std::ifstream log(dir_.Path("mosquitto.log"));
            const std::string said((std::istreambuf_iterator<char>(log)), {});
            throw std::runtime_error("the broker does not listen on port " + std::to_string(port_) +
                                     ": " + said);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void BrokerProcess::Stop() {
    if (pid_ <= 0) {
        return;
    }
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}
