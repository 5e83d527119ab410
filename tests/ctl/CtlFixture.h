/*
 * Gives each test a temporary configuration directory and starts simulators that use it. SetUp
 * must run before any child process, because lumarixctl inherits the environment set there. Sim
 * returns once the simulator says it is ready.
 */
#pragma once

#include <gtest/gtest.h>

#include <QStringList>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/SimProcess.h"
#include "tests/support/TempDir.h"

inline QStringList Q(std::initializer_list<const char*> args) {
    QStringList list;
    for (const char* a : args) {
        list << QString::fromUtf8(a);
    }
    return list;
}

// Simulators on COM numbers of a port map of the test's own.
class CtlTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("XDG_CONFIG_HOME", config.Root().c_str(), 1);
        // A link set in the caller's environment would otherwise serve commands that give none.
        unsetenv("LUMARIX_LINK");
    }

    // A simulator on COM `com`, with `extra` options.
    SimProcess& Sim(unsigned com, std::vector<std::string> extra = {}) {
        extra.insert(extra.begin(), {"--com", std::to_string(com), "--stdin"});
        auto& sim = sims.emplace_back(std::make_unique<SimProcess>(extra, config.Root()));
        EXPECT_TRUE(sim->WaitFor("ready")) << sim->Output();
        return *sim;
    }

    std::string State(SimProcess& sim) {
        sim.Command("state");
        EXPECT_TRUE(sim.WaitFor("change stamp")) << sim.Output();
        // The output holds earlier dumps too, so the last one is cut out.
        const std::string out = sim.Output();
        const auto at = out.rfind("routing:");
        return at == std::string::npos ? std::string()
                                       : out.substr(at, out.rfind("change stamp") - at);
    }

    TempDir config;
    // Pointers keep the references from Sim valid while the vector grows. Declared after `config`,
    // the simulators are destroyed before their directory.
    std::vector<std::unique_ptr<SimProcess>> sims;
};
