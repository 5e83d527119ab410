/*
 * Runs a program as a child, with one pipe into its standard input and one that carries its
 * standard output and error together. A reader thread appends what arrives to output_ under mutex_
 * and signals changed_, on which WaitFor() sleeps. Command() writes console lines, and Terminate()
 * ends the child, reaps it and joins the reader.
 */
#include "tests/support/SimProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string_view>

#include "tests/support/LeftLockFiles.h"

extern char** environ;

namespace {

// The pointers lead into `strings`, which must stay alive and unchanged until the spawn call is
// over. The closing null ends the list for posix_spawnp.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (auto& s : strings) {
        pointers.push_back(s.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

SimProcess::SimProcess(const std::vector<std::string>& args, const std::string& configHome,
                       const std::vector<std::string>& launcher, const std::string& program) {
    int in[2];
    int out[2];
    if (pipe2(in, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies made by dup2 lose the close-on-exec flag, so the child keeps these three and none
    // of the pipes' own descriptors.
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);

    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        // The inherited entry is dropped when a new one follows, so that the child does not see
        // the variable twice.
        if (configHome.empty() || std::string_view(*e).rfind("XDG_CONFIG_HOME=", 0) != 0) {
            env.emplace_back(*e);
        }
    }
    if (!configHome.empty()) {
        env.push_back("XDG_CONFIG_HOME=" + configHome);
    }
    // A launcher goes in front: launcher {"a", "b"} runs a, with b, the program and then `args` as
    // its arguments.
    std::vector<std::string> argv = launcher;
    argv.emplace_back(program.empty() ? SWITCHER_SIM_PATH : program);
    argv.insert(argv.end(), args.begin(), args.end());
    auto argp = Pointers(argv);
    auto envp = Pointers(env);
    const int spawned =
        posix_spawnp(&pid_, argv.front().c_str(), &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    // While the parent held this write end, the reader would never see the end of the output.
    close(out[1]);
    if (spawned != 0) {
        close(in[1]);
        close(out[0]);
        pid_ = -1;
        throw std::runtime_error("cannot start " + argv.front());
    }
    stdin_ = in[1];
    reader_ = std::thread([this, fd = out[0]] { ReadOutput(fd); });
}

SimProcess::~SimProcess() {
    Terminate();
    if (stdin_ >= 0) {
        close(stdin_);
    }
}

void SimProcess::ReadOutput(int fd) {
    char buf[4096];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) {
            break;
        }
        std::lock_guard lock(mutex_);
        output_.append(buf, static_cast<std::size_t>(n));
        changed_.notify_all();
    }
    close(fd);
    std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
}

bool SimProcess::WaitFor(const std::string& text, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    std::size_t at = std::string::npos;
    // The end of the output wakes the wait too, so a child that has died fails the test at once
    // instead of after the time-out.
    changed_.wait_for(lock, timeout, [&] {
        at = output_.find(text, consumed_);
        return at != std::string::npos || ended_;
    });
    if (at == std::string::npos) {
        return false;
    }
    // Each match is used up: with "ready ready" in the output, the first wait for "ready" sets
    // this to 5, and the second finds the word at 6 and sets it to 11.
    consumed_ = at + text.size();
    return true;
}

// Searches the whole output from the start, whatever WaitFor() has used up, and does not wait.
bool SimProcess::Said(const std::string& text) {
    std::lock_guard lock(mutex_);
    return output_.find(text) != std::string::npos;
}

std::string SimProcess::Output() {
    std::lock_guard lock(mutex_);
    return output_;
}

void SimProcess::Command(const std::string& line) {
    const std::string text = line + "\n";
    if (stdin_ < 0 ||
        write(stdin_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        throw std::runtime_error("console write failed");
    }
}

bool SimProcess::Fault(const std::string& args) {
    Command("fault " + args);
    return WaitFor("faults: ");
}

void SimProcess::CloseConsole() {
    if (stdin_ >= 0) {
        close(stdin_);
        // Keeps the destructor from closing the descriptor again and makes a later Command()
        // throw.
        stdin_ = -1;
    }
}

// Returns the exit code, or -1 when a signal ended the child or an earlier call has already reaped
// it.
int SimProcess::Terminate(int signal) {
    if (pid_ <= 0) {
        return -1;
    }
    kill(pid_, signal);
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + kPatience;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= end) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            break;
        }
        std::unique_lock lock(mutex_);
        // Serves as a short sleep between checks, which new output may cut short.
        changed_.wait_for(lock, std::chrono::milliseconds(20));
    }
    if (!WIFEXITED(status)) {
        RemoveLockFilesOf(pid_);  // killed before it could remove them itself
    }
    pid_ = -1;
    if (reader_.joinable()) {
        // Joined only after the child is gone, since the reader runs until the pipe's write end
        // closes.
        reader_.join();
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
