#pragma once

#include <sys/types.h>

#include <string>

#include "tests/support/FreePort.h"
#include "tests/support/TempDir.h"

// Debian's mosquitto broker for one test: on a free port of 127.0.0.1, with a configuration file
// of its own. Without persistence a restart forgets every retained message and session; a
// persistent broker keeps them in the test's folder, as Debian's configured broker does.
class BrokerProcess {
public:
    enum class Persistence { Off, On };
    // `extraConfig` lines go into the broker's configuration (a password file, for example).
    explicit BrokerProcess(const std::string& extraConfig = "allow_anonymous true\n",
                           Persistence persistence = Persistence::Off);
    ~BrokerProcess();
    BrokerProcess(const BrokerProcess&) = delete;
    BrokerProcess& operator=(const BrokerProcess&) = delete;

    int Port() const { return port_; }
    pid_t Pid() const { return pid_; }  // for a benchmark that watches its children
    void Stop();
    void Start();  // again, on the same port

private:
    // Starts the broker on port_; false when it ended, having found the port taken.
    bool Launch();

    TempDir dir_;
    std::string configFile_;
    int port_ = 0;
    pid_t pid_ = -1;
};
