#include "common/serial/PortMap.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>
#include <utility>

#include "common/app/ConfigDirectory.h"
#include "common/serial/PortMapDetail.h"

namespace fs = std::filesystem;

namespace portmap {
namespace {

bool InRange(unsigned n) {
    return n >= 1 && n <= kMaxComNumber;
}

// The same device however it is spelled (a link to a link, "..", a by-id name).
fs::path Canonical(const fs::path& p) {
    std::error_code ec;
    fs::path c = fs::canonical(p, ec);
    return ec ? p.lexically_normal() : c;
}

}  // namespace

std::string PortDirectory() {
    return (fs::path(ConfigDirectory()) / "ports").string();
}

std::string LinkPath(unsigned n) {
    return (fs::path(PortDirectory()) / ("com" + std::to_string(n))).string();
}

Snapshot Snapshot::Read(const std::string& systemDirectory) {
    Snapshot map;
    // The user's own entries first: a number there is not looked up system-wide.
    for (const std::string& dir : {PortDirectory(), systemDirectory}) {
        std::error_code ec;
        if (!fs::is_directory(dir, ec)) {
            continue;
        }
        for (unsigned n = 1; n <= kMaxComNumber; ++n) {
            if (!map.entries_[n].present) {
                map.entries_[n] = ReadEntry(dir, n);
            }
        }
    }
    return map;
}

// The entry of COM n in one port directory.
Snapshot::Entry Snapshot::ReadEntry(const std::string& directory, unsigned n) {
    const fs::path dir = directory;
    Snapshot::Entry entry;
    std::error_code ec;
    const fs::path link = dir / ("com" + std::to_string(n));
    const fs::file_status status = fs::symlink_status(link, ec);
    if (ec || !fs::exists(status)) {
        return entry;
    }
    // An entry claims its number whatever it is, so that the number never silently moves to
    // another device (a stopped substitute device, a file put there by mistake).
    entry.present = true;
    if (!fs::is_symlink(status)) {
        entry.problem = link.string() + " is not a symbolic link to a device";
        return entry;
    }
    fs::path target = fs::read_symlink(link, ec);
    if (ec) {
        entry.problem = link.string() + " cannot be read: " + ec.message();
        return entry;
    }
    if (!target.is_absolute()) {
        target = dir / target;
    }
    if (!fs::exists(target, ec)) {
        entry.problem = link.string() + " names " + target.string() + ", which does not exist";
        return entry;
    }
    entry.target = target.string();
    return entry;
}

PortEntry Snapshot::Resolve(unsigned n) const {
    if (!InRange(n)) {
        return {};
    }
    if (entries_[n].present) {
        return {entries_[n].target, entries_[n].problem};
    }
    // Unlisted numbers take the machine's devices in order, skipping those a link already names.
    if (!machineDevices_) {
        machineDevices_ = detail::MachineDevices("/dev", "/sys/class/tty");
    }
    std::vector<fs::path> linkedDevices;
    for (const Entry& entry : entries_) {
        if (!entry.target.empty()) {
            linkedDevices.push_back(Canonical(entry.target));
        }
    }
    unsigned unlistedBefore = 0;
    for (unsigned m = 1; m < n; ++m) {
        unlistedBefore += entries_[m].present ? 0 : 1;
    }
    for (const std::string& device : *machineDevices_) {
        if (std::find(linkedDevices.begin(), linkedDevices.end(), Canonical(device)) !=
            linkedDevices.end()) {
            continue;
        }
        if (unlistedBefore == 0) {
            return {device, {}};
        }
        --unlistedBefore;
    }
    return {};
}

std::optional<std::string> DevicePath(unsigned n) {
    PortEntry entry = Snapshot::Read().Resolve(n);
    if (entry.devicePath.empty()) {
        return std::nullopt;
    }
    return std::move(entry.devicePath);
}

bool Register(unsigned n, const std::string& devicePath) {
    if (!InRange(n) || devicePath.empty()) {
        errno = EINVAL;
        return false;
    }
    std::error_code ec;
    const fs::path dir = PortDirectory();
    fs::create_directories(dir, ec);
    if (ec) {
        errno = ec.value();
        return false;
    }
    // Made under a private name and renamed over the old link, so that a reader never sees the
    // number without a device.
    const fs::path link = LinkPath(n);
    const fs::path temp = dir / (".com" + std::to_string(n) + "." + std::to_string(getpid()));
    ::unlink(temp.c_str());
    if (::symlink(devicePath.c_str(), temp.c_str()) != 0) {
        return false;
    }
    if (::rename(temp.c_str(), link.c_str()) != 0) {
        const int saved = errno;
        ::unlink(temp.c_str());
        errno = saved;
        return false;
    }
    return true;
}

void Unregister(unsigned n, const std::string& devicePath) {
    if (!InRange(n)) {
        return;
    }
    std::error_code ec;
    const fs::path link = LinkPath(n);
    if (fs::is_symlink(fs::symlink_status(link, ec)) && fs::read_symlink(link, ec) == devicePath &&
        !ec) {
        fs::remove(link, ec);
    }
}

namespace detail {
namespace {

// ttyS* nodes exist for every possible UART; only those with a known type have hardware.
bool HasUartHardware(const fs::path& device, const fs::path& sysTtyRoot) {
    std::ifstream typeFile(sysTtyRoot / device.filename() / "type");
    int type = PORT_UNKNOWN;
    if (typeFile >> type) {
        return type != PORT_UNKNOWN;
    }
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    serial_struct info{};
    const bool known = ::ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type != PORT_UNKNOWN;
    ::close(fd);
    return known;
}

// The number after `prefix` in `name`, or -1 when the rest is not all digits.
long NumberAfter(const std::string& name, const std::string& prefix) {
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) {
        return -1;
    }
    const std::string digits = name.substr(prefix.size());
    if (digits.size() > 6 || !std::all_of(digits.begin(), digits.end(),
                                          [](unsigned char c) { return c >= '0' && c <= '9'; })) {
        return -1;
    }
    return std::stol(digits);
}

}  // namespace

std::vector<std::string> MachineDevices(const std::string& devRoot, const std::string& sysTtyRoot) {
    static constexpr std::array<const char*, 3> Groups = {"ttyUSB", "ttyACM", "ttyS"};
    std::array<std::vector<std::pair<long, fs::path>>, Groups.size()> found;
    std::error_code ec;
    for (fs::directory_iterator it(devRoot, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        for (std::size_t g = 0; g < Groups.size(); ++g) {
            if (const long number = NumberAfter(name, Groups[g]); number >= 0) {
                found[g].emplace_back(number, it->path());
            }
        }
    }
    std::vector<std::string> devices;
    for (std::size_t g = 0; g < Groups.size(); ++g) {
        std::sort(found[g].begin(), found[g].end());
        for (const auto& [number, path] : found[g]) {
            if (Groups[g] == std::string_view("ttyS") && !HasUartHardware(path, sysTtyRoot)) {
                continue;
            }
            devices.push_back(path.string());
        }
    }
    return devices;
}

}  // namespace detail
}  // namespace portmap
