#include "sim/SimInstances.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

constexpr const char* kProgramName = "switcher-sim";

bool IsSim(const fs::path& process) {
    std::ifstream comm(process / "comm");
    std::string name;
    return std::getline(comm, name) && name == kProgramName;
}

// Whether its command line asks for COM `com` ("--com N" or "--com=N").
bool AsksFor(const fs::path& process, unsigned com) {
    std::ifstream in(process / "cmdline", std::ios::binary);
    const std::string number = std::to_string(com);
    bool afterOption = false;
    for (std::string arg; std::getline(in, arg, '\0');) {
        if ((afterOption && arg == number) || arg == "--com=" + number) {
            return true;
        }
        afterOption = arg == "--com";
    }
    return false;
}

bool HoldsOpen(const fs::path& process, const std::string& devicePath) {
    std::error_code ec;
    for (fs::directory_iterator fd(process / "fd", ec), end; !ec && fd != end; fd.increment(ec)) {
        std::error_code linkError;
        if (fs::read_symlink(fd->path(), linkError) == devicePath && !linkError) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::optional<pid_t> OtherSimServing(const std::string& devicePath, unsigned com) {
    const std::string self = std::to_string(getpid());
    std::error_code ec;
    for (fs::directory_iterator entry("/proc", ec), end; !ec && entry != end; entry.increment(ec)) {
        const std::string name = entry->path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos || name == self) {
            continue;
        }
        if (IsSim(entry->path()) && AsksFor(entry->path(), com) &&
            HoldsOpen(entry->path(), devicePath)) {
            return static_cast<pid_t>(std::stol(name));
        }
    }
    return std::nullopt;
}
