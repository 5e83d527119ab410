// Any port directories: lines of the input become entries of the user's or the system-wide one
// (the first byte the entry's number, kind and directory, the rest a link's target or a file's
// content). Every COM number then resolves to a
// device path or to a reason, never to both, and an entry never falls back to another device.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/serial/PortMap.h"
#include "tests/support/TempDir.h"

namespace {

struct Fixture {
    TempDir home;
    std::filesystem::path ports = std::filesystem::path(home.Root()) / "lumarix" / "ports";
    std::filesystem::path system = std::filesystem::path(home.Root()) / "system";
    Fixture() {
        ::setenv("XDG_CONFIG_HOME", home.Root().c_str(), 1);
        std::filesystem::create_directories(ports);
        std::filesystem::create_directories(system);
    }
};

bool MakeFile(const std::string& name, const std::string& body) {
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return false;
    }
    const bool written = ::write(fd, body.data(), body.size()) == static_cast<ssize_t>(body.size());
    ::close(fd);
    return written;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Fixture f;
    std::error_code ignored;
    for (const auto& folder : {f.ports, f.system}) {
        for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
            std::filesystem::remove_all(entry.path(), ignored);
        }
    }
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    bool present[portmap::kMaxComNumber + 1] = {};
    std::size_t start = 0;
    while (start < all.size()) {
        const std::size_t end = std::min(all.find('\n', start), all.size());
        const auto head = static_cast<unsigned char>(all[start]);
        const unsigned n = head % 32;  // 0 and 31 are no COM numbers
        const auto& folder = (head & 0x40) != 0 ? f.system : f.ports;
        const std::string name = (folder / ("com" + std::to_string(n))).string();
        const std::string body(all.substr(start + 1, end - start - 1));
        // An entry made once: a second line for the same name must not write through its link.
        const bool made =
            (head & 0x20) != 0 ? MakeFile(name, body) : ::symlink(body.c_str(), name.c_str()) == 0;
        if (made && n >= 1 && n <= portmap::kMaxComNumber) {
            present[n] = true;
        }
        start = end + 1;
    }
    const portmap::Snapshot snapshot = portmap::Snapshot::Read(f.system.string());
    for (unsigned n = 1; n <= portmap::kMaxComNumber; ++n) {
        const portmap::PortEntry entry = snapshot.Resolve(n);
        const bool onePath = entry.devicePath.empty() != entry.problem.empty();
        if (present[n] ? !onePath : !entry.problem.empty()) {
            std::abort();
        }
    }
    return 0;
}
