#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// switcher-sim as a child process: its console on a pipe, its trace and errors gathered by a
// thread of its own, so that a test can wait for a line with or without an event loop running.
class SimProcess {
public:
    static constexpr std::chrono::seconds kPatience{10};  // generous: CI machines are busy

    // Starts switcher-sim with `args`. With a `configHome` its port map lives there instead of
    // where the test's environment points; a `launcher` goes in front of the program, as
    // {"ip", "netns", "exec", name} does to run it inside a network namespace. A `program`
    // runs instead of switcher-sim (another of the project's programs, watched the same way).
    explicit SimProcess(const std::vector<std::string>& args, const std::string& configHome = {},
                        const std::vector<std::string>& launcher = {},
                        const std::string& program = {});
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // Waits until the output holds `text` after what earlier waits consumed; true when it came.
    bool WaitFor(const std::string& text, std::chrono::milliseconds timeout = kPatience);
    // Whether `text` stands anywhere in the output so far, without waiting.
    bool Said(const std::string& text);
    std::string Output();

    void Command(const std::string& line);
    // The console's "fault ..." command, once the sim has taken it (it says "faults: ..."), so
    // that the next request meets the faults.
    bool Fault(const std::string& args);
    void CloseConsole();  // the sim's standard input ends
    // SIGTERM or another `signal` (SIGKILL when it does not end in time), then the exit status,
    // or -1 when it did not end normally; then the lock files that a killed process left go.
    int Terminate(int signal = SIGTERM);
    pid_t Pid() const { return pid_; }  // for measuring the process

private:
    void ReadOutput(int fd);

    pid_t pid_ = -1;
    int stdin_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string output_;
    std::size_t consumed_ = 0;
    bool ended_ = false;
};
