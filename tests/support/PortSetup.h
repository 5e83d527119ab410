#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "common/serial/PortMap.h"
#include "tests/support/Pty.h"

// Every COM number claimed by a link to nothing, so that the machine's own serial devices never
// show; Plug() puts a pseudo-terminal behind one number.
class PortSetup {
public:
    PortSetup() {
        for (unsigned n = 1; n <= 30; ++n) {
            portmap::Register(n, dir_.Root() + "/absent" + std::to_string(n));
        }
    }
    Pty& Plug(unsigned n) {
        auto& pty = devices_[n];
        pty = std::make_unique<Pty>();
        EXPECT_TRUE(pty->Ok());
        EXPECT_TRUE(portmap::Register(n, pty->SlavePath()));
        return *pty;
    }

private:
    TempPortDirectory dir_;
    std::map<unsigned, std::unique_ptr<Pty>> devices_;
};
