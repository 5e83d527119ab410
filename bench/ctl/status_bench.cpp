// What a user pays for `lumarixctl --port COMn status` over a pseudo-terminal: the whole process,
// from its start to its exit, started afresh each time against one switcher-sim. Beside it, in the
// same run and in turns (A B B A per round, so that a drift of the machine's speed falls on both):
// minimal_status, a C program doing the same three requests with only the C library, and
// empty_qtcore, a program that only loads Qt Core and exits (the floor of any program on it).
// Prints min, median and max of each program's wall and processor time and of the ratios of
// each round.
//
//   ctl_status_bench [--rounds N] [--lumarixctl PATH]   (20 rounds; another build's lumarixctl)
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "tests/support/SimProcess.h"
#include "tests/support/TempDir.h"

namespace {

constexpr unsigned kCom = 17;

struct Run {
    double wallMs = 0;
    double cpuMs = 0;  // user and system time of the process
};

double Now() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double Ms(const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
}

// Starts `argv` with its output thrown away and waits for it; exits the benchmark when it fails.
Run Time(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    // posix_spawn, not fork: the child does not first copy this process's memory map.
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const double start = Now();
    pid_t pid = -1;
    if (::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
        std::fprintf(stderr, "%s cannot be started\n", argv[0].c_str());
        std::exit(1);
    }
    ::posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    const double wall = Now() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed (status %d)\n", argv[0].c_str(), status);
        std::exit(1);
    }
    return {wall, Ms(usage.ru_utime) + Ms(usage.ru_stime)};
}

struct Figures {
    std::vector<double> wall, cpu;
    void Add(const Run& a, const Run& b) {  // the round's two runs, as their mean
        wall.push_back((a.wallMs + b.wallMs) / 2);
        cpu.push_back((a.cpuMs + b.cpuMs) / 2);
    }
};

std::vector<double> Ratios(const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> r;
    for (std::size_t i = 0; i < a.size(); ++i) {
        r.push_back(a[i] / b[i]);
    }
    return r;
}

void Row(const char* what, std::vector<double> v, const char* unit) {
    std::sort(v.begin(), v.end());
    std::printf("  %-34s %8.3f %8.3f %8.3f %s\n", what, v.front(), v[v.size() / 2], v.back(), unit);
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 20;
    std::string ctl = LUMARIXCTL_PATH;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--rounds") == 0) {
            rounds = std::max(1, std::atoi(argv[i + 1]));
        } else if (std::strcmp(argv[i], "--lumarixctl") == 0) {
            ctl = argv[i + 1];
        }
    }
    TempDir config;
    ::setenv("XDG_CONFIG_HOME", config.Root().c_str(), 1);
    SimProcess sim({"--com", std::to_string(kCom), "--stdin", "-q"}, config.Root());
    if (!sim.WaitFor("ready")) {
        std::fprintf(stderr, "switcher-sim did not start:\n%s\n", sim.Output().c_str());
        return 1;
    }
    const std::string com = "COM" + std::to_string(kCom);
    const std::vector<std::string> a{ctl, "--port", com, "status"};
    const std::vector<std::string> b{MINIMAL_STATUS_PATH, com};
    const std::vector<std::string> c{EMPTY_QTCORE_PATH};
    // One of each first, not counted: the page cache and the sim's first answers.
    Time(a);
    Time(b);
    Time(c);
    Figures ctlFigures, minimal, empty;
    for (int round = 0; round < rounds; ++round) {
        const Run a1 = Time(a);
        const Run b1 = Time(b);
        const Run c1 = Time(c);
        const Run c2 = Time(c);
        const Run b2 = Time(b);
        const Run a2 = Time(a);
        ctlFigures.Add(a1, a2);
        minimal.Add(b1, b2);
        empty.Add(c1, c2);
    }
    std::printf(
        "lumarixctl status over a pseudo-terminal, whole process (start to exit), %d rounds "
        "of A B C C B A:\n  A %s\n  B minimal_status (C, the same three requests)\n"
        "  C empty_qtcore (loads Qt Core, exits)\n",
        rounds, ctl.c_str());
    std::printf("  %-34s %8s %8s %8s\n", "", "min", "median", "max");
    Row("A wall", ctlFigures.wall, "ms");
    Row("B wall", minimal.wall, "ms");
    Row("C wall", empty.wall, "ms");
    Row("A cpu", ctlFigures.cpu, "ms");
    Row("B cpu", minimal.cpu, "ms");
    Row("C cpu", empty.cpu, "ms");
    Row("A/B wall (the goal: at most 1.5)", Ratios(ctlFigures.wall, minimal.wall), "");
    Row("A/B cpu", Ratios(ctlFigures.cpu, minimal.cpu), "");
    Row("C/B wall (Qt Core's own floor)", Ratios(empty.wall, minimal.wall), "");
    Row("A/C wall", Ratios(ctlFigures.wall, empty.wall), "");
    Row("A/C cpu", Ratios(ctlFigures.cpu, empty.cpu), "");
    return 0;
}
