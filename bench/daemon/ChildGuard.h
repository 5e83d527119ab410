#pragma once

#include <sys/types.h>

// A benchmark's children (devices, broker, the programs measured) must not outlive it. Normal
// ends and exceptions end them through their owners' destructors; the guard covers the rest:
// on SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT or SIGSEGV it sends every child it knows SIGTERM,
// then lets the signal end the benchmark as it would have.
namespace child_guard {

void Install();          // once, before the first child starts
void Add(pid_t pid);     // throws when the guard's table is full
void Remove(pid_t pid);  // once the child has ended

}  // namespace child_guard

#include <memory>
#include <string>
#include <vector>

#include "tests/support/SimProcess.h"

// A child process (switcher-sim, or another `program`) that the guard knows while it lives.
class GuardedProcess {
public:
    explicit GuardedProcess(const std::vector<std::string>& args, const std::string& program = {})
        : process_(std::make_unique<SimProcess>(args, std::string{}, std::vector<std::string>{},
                                                program)) {
        child_guard::Add(process_->Pid());
    }
    ~GuardedProcess() {
        const pid_t pid = process_->Pid();
        process_.reset();  // ends and reaps it
        child_guard::Remove(pid);
    }
    GuardedProcess(const GuardedProcess&) = delete;
    GuardedProcess& operator=(const GuardedProcess&) = delete;

    SimProcess* operator->() const { return process_.get(); }
    SimProcess& operator*() const { return *process_; }

private:
    std::unique_ptr<SimProcess> process_;
};
