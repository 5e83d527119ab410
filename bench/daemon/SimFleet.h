#pragma once

#include <netinet/in.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/daemon/ChildGuard.h"

// switcher-sim devices on loopback UDP, each on an address of its own from 127.0.0.2 upwards
// (127.0.x.y, never y = 0 or 255), each on a port that was free.
class SimFleet {
public:
    // Starts `count` sims and waits until each is ready; throws when one does not start.
    explicit SimFleet(int count);

    int Size() const { return static_cast<int>(sims_.size()); }
    const std::vector<std::string>& Links() const { return links_; }  // "ADDRESS:PORT"
    const sockaddr_in& Address(int i) const { return addresses_[static_cast<std::size_t>(i)]; }
    SimProcess& Sim(int i) { return **sims_[static_cast<std::size_t>(i)]; }

private:
    std::vector<std::unique_ptr<GuardedProcess>> sims_;
    std::vector<std::string> links_;
    std::vector<sockaddr_in> addresses_;
};
