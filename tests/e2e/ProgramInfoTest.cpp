// Every program answers --help and --version and ends, without a display and without opening
// anything.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "ProjectVersion.h"

// Spawns each program as a child process with one option and checks its exit status and standard
// output. The tests take the programs from kPrograms and go through RunWithoutDisplay, which drops
// the display variables from the environment, reads the child's output through a pipe and then
// collects its exit status. Reading and waiting share one deadline of ten seconds, after which a
// child still running is killed and its status stays -1.
extern char** environ;

namespace {

struct Outcome {
    int status = -1;  // exit status, -1 when it did not end by itself in time
    // Standard output alone, as standard error is not redirected; what was read before a timeout
    // is kept.
    std::string out;
};

// Runs `program` with one argument and an environment without any display.
Outcome RunWithoutDisplay(const std::string& program, const std::string& arg) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        // rfind with position 0 is a prefix test, so "WAYLAND_DISPLAY=x" does not match "DISPLAY="
        // and needs its own check.
        if (entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("WAYLAND_DISPLAY=", 0) != 0 &&
            entry.rfind("QT_QPA_PLATFORM=", 0) != 0) {
            env.push_back(entry);
        }
    }
    // Pointers are taken only once env is complete, since a later push_back could move the strings
    // they point into.
    std::vector<char*> envp;
    for (auto& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    std::string path = program;
    std::string argument = arg;
    char* argv[] = {path.data(), argument.data(), nullptr};

    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data());
    // The parent's write end is closed next; left open, it would keep read from ever reporting end
    // of file.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    Outcome outcome;
    if (spawned != 0) {
        ::close(pipeFds[0]);
        return outcome;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    pollfd p{pipeFds[0], POLLIN, 0};
    char buffer[4096];
    // Each poll waits at most 100 ms, so a silent child cannot hold up the deadline check.
    while (std::chrono::steady_clock::now() < deadline && ::poll(&p, 1, 100) >= 0) {
        if ((p.revents & (POLLIN | POLLHUP)) == 0) {
            continue;
        }
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        outcome.out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    // A child may close its output and still run, so its end is awaited separately; after SIGKILL
    // the blocking waitpid reaps it.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return outcome;
        }
        ::usleep(10'000);
    }
    // Death by a signal also gives -1, which no expected status equals.
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

struct Program {
    const char* name;
    const char* path;
};

// The traffic log test picks the first two entries by index, so their places matter.
const Program kPrograms[] = {
    {"Lumarix", LUMARIX_PATH}, {"Bootfeed", BOOTFEED_PATH},     {"switcher-sim", SWITCHER_SIM_PATH},
    {"slgtool", SLGTOOL_PATH}, {"lumarixctl", LUMARIXCTL_PATH}, {"lumarixd", LUMARIXD_PATH},
};

TEST(ProgramInfoTest, VersionPrintsTheProjectVersionAndEnds) {
    for (const Program& program : kPrograms) {
        for (const char* option : {"--version", "-v", "-V"}) {
            const Outcome o = RunWithoutDisplay(program.path, option);
            EXPECT_EQ(o.status, 0) << program.name << " " << option;
            EXPECT_EQ(o.out, std::string(program.name) + " " + kProjectVersion + "\n") << option;
        }
    }
}

TEST(ProgramInfoTest, HelpPrintsTheUsageAndEndsWithoutADisplay) {
    for (const Program& program : kPrograms) {
        const Outcome o = RunWithoutDisplay(program.path, "--help");
        EXPECT_EQ(o.status, 0) << program.name;
        EXPECT_NE(o.out.find(program.name), std::string::npos) << o.out;
        EXPECT_NE(o.out.find("--version"), std::string::npos) << o.out;
    }
}

TEST(ProgramInfoTest, TrafficLogWithoutAFileName_IsRefusedBeforeAnyWindow) {
    for (const Program& program : {kPrograms[0], kPrograms[1]}) {  // Lumarix, Bootfeed
        const Outcome o = RunWithoutDisplay(program.path, "--traffic-log");
        EXPECT_EQ(o.status, 2) << program.name;
        const Outcome help = RunWithoutDisplay(program.path, "--help");
        EXPECT_NE(help.out.find("--traffic-log FILE"), std::string::npos) << help.out;
    }
}

}  // namespace
