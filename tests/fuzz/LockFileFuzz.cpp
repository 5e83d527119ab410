// Any lock file content: the port is free, being written, or held by a live process other than
// this one; never by a process that does not exist.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/serial/PortLock.h"
#include "tests/support/TempDir.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const TempDir dir;
    static const std::string device = dir.Path("ttyFUZZ");
    dir.Write("LCK..ttyFUZZ", std::string(reinterpret_cast<const char*>(data), size));
    const pid_t holder = portlock::Holder(device, dir.Root());
    if (holder > 0 && (holder == ::getpid() || (::kill(holder, 0) != 0 && errno != EPERM))) {
        std::abort();
    }
    if (holder < -1) {
        std::abort();
    }
    return 0;
}
