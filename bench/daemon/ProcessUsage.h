#pragma once

#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

// What a process, the calling thread or the machine has used so far, for benchmarks that
// measure whole programs from the outside.

// User and system time so far, in seconds (utime and stime of /proc/PID/stat).
inline double CpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), {});
    const auto name = text.rfind(')');  // the command's name may hold spaces and brackets
    if (name == std::string::npos) {
        return 0;
    }
    std::istringstream fields(text.substr(name + 2));
    std::string skip;
    for (int i = 0; i < 11; ++i) {
        fields >> skip;  // state ... cmajflt
    }
    double user = 0;
    double system = 0;
    fields >> user >> system;
    return (user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Processor time of the calling thread so far, in seconds.
inline double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The value of `key` ("VmRSS:", "Pss:") in a /proc file of key-value lines, in kB; 0 if absent.
inline long ProcKb(pid_t pid, const std::string& file, const std::string& key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) == 0) {
            return std::stol(line.substr(key.size()));
        }
    }
    return 0;
}

inline long RssKb(pid_t pid) {
    return ProcKb(pid, "status", "VmRSS:");
}

// The proportional set size: shared pages count by the share of the processes that map them.
inline long PssKb(pid_t pid) {
    return ProcKb(pid, "smaps_rollup", "Pss:");
}

// The machine's processor time so far, from the first line of /proc/stat, in clock ticks: all of
// it, and what the hypervisor gave to other machines (steal), which a virtual machine's figures
// depend on.
struct MachineTicks {
    double total = 0;
    double steal = 0;
};

inline MachineTicks MachineTicksNow() {
    std::ifstream stat("/proc/stat");
    std::string cpu;
    stat >> cpu;  // "cpu": user nice system idle iowait irq softirq steal ...
    MachineTicks t;
    for (int field = 0; field < 8; ++field) {
        double value = 0;
        stat >> value;
        t.total += value;
        t.steal = value;  // the eighth, once the loop ends
    }
    return t;
}
