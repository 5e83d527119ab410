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

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Tries a few ports: one that was free when asked may be taken by another test first.
constexpr int kPortAttempts = 5;

}  // namespace

BrokerProcess::BrokerProcess(const std::string& extraConfig, Persistence persistence) {
    // Run as root, the broker becomes the user mosquitto, which must read what the test wrote
    // (and write its database).
    chmod(dir_.Root().c_str(), 0755);
    const std::string database = dir_.Path("db");
    mkdir(database.c_str(), 0777);
    chmod(database.c_str(), 0777);
    const std::string persist = persistence == Persistence::On
                                    ? "persistence true\npersistence_location " + database + "/\n"
                                    : "persistence false\n";
    for (int attempt = 1;; ++attempt) {
        port_ = FreeLoopbackPort(SOCK_STREAM);
        // The log goes to standard error, which the test opens: the user mosquitto could not
        // open a file of the test's for writing.
        configFile_ =
            dir_.Write("mosquitto.conf", "listener " + std::to_string(port_) + " 127.0.0.1\n" +
                                             persist + "log_dest stderr\n" + extraConfig);
        if (Launch() || attempt == kPortAttempts) {
            break;
        }
    }
    if (pid_ <= 0) {
        throw std::runtime_error("the broker finds no free port: " +
                                 ReadFile(dir_.Path("mosquitto.log")));
    }
}

BrokerProcess::~BrokerProcess() {
    Stop();
}

void BrokerProcess::Start() {
    if (!Launch()) {
        throw std::runtime_error("the broker cannot listen on port " + std::to_string(port_) +
                                 " again: " + ReadFile(dir_.Path("mosquitto.log")));
    }
}

bool BrokerProcess::Launch() {
    const std::string log = dir_.Path("mosquitto.log");
    const std::size_t logged = ReadFile(log).size();
    std::string program = MOSQUITTO_PATH;
    std::string c = "-c";
    std::string file = configFile_;
    char* argv[] = {program.data(), c.data(), file.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    const int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        pid_ = -1;
        throw std::runtime_error("cannot start " + program);
    }
    // Something accepting on the port may be another test's broker: only this broker's own
    // word that its listener is open, and its staying alive, show that the port is its own.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        if (ReadFile(log).find(" running", logged) != std::string::npos) {
            return true;
        }
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;  // the port was taken
            return false;
        }
        if (std::chrono::steady_clock::now() > end) {
            Stop();
            throw std::runtime_error("the broker does not start on port " + std::to_string(port_) +
                                     ": " + ReadFile(log));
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
