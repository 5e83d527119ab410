#include "common/serial/PortMap.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <pwd.h>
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

#include "common/serial/PortMapDetail.h"

namespace fs = std::filesystem;

namespace portmap {
namespace {

constexpr unsigned MaxComNumber = 30;

bool InRange(unsigned n) {
    return n >= 1 && n <= MaxComNumber;
}

fs::path LinkPath(unsigned n) {
    return fs::path(PortDirectory()) / ("com" + std::to_string(n));
}

// The target of COM n's link, made absolute against the port directory; none without a link.
std::optional<fs::path> LinkTarget(unsigned n) {
    std::error_code ec;
    const fs::path link = LinkPath(n);
    if (!fs::is_symlink(fs::symlink_status(link, ec))) {
        return std::nullopt;
    }
    fs::path target = fs::read_symlink(link, ec);
    if (ec) {
        return std::nullopt;
    }
    return target.is_absolute() ? target : link.parent_path() / target;
}

// The same device however it is spelled (a link to a link, "..", a by-id name).
fs::path Canonical(const fs::path& p) {
    std::error_code ec;
    fs::path c = fs::canonical(p, ec);
    return ec ? p.lexically_normal() : c;
}

std::string HomeDirectory() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return home;
    }
    if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) {
        return pw->pw_dir;
    }
    return "/";
}

}  // namespace

std::string PortDirectory() {
    // A relative XDG_CONFIG_HOME is invalid and is ignored, as the base-directory rules say.
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const fs::path base =
        (xdg != nullptr && xdg[0] == '/') ? fs::path(xdg) : fs::path(HomeDirectory()) / ".config";
    return (base / "lumarix" / "ports").string();
}

std::optional<std::string> DevicePath(unsigned n) {
    if (!InRange(n)) {
        return std::nullopt;
    }
    // A link claims its number even when its device is gone (a stopped substitute device):
    // the number must not silently move to another device.
    std::array<std::optional<fs::path>, MaxComNumber + 1> links;
    for (unsigned m = 1; m <= MaxComNumber; ++m) {
        links[m] = LinkTarget(m);
    }
    if (links[n]) {
        std::error_code ec;
        if (!fs::exists(*links[n], ec)) {
            return std::nullopt;
        }
        return links[n]->string();
    }

    // Unlinked numbers take the machine's devices in order, skipping those a link already names.
    std::vector<fs::path> linkedDevices;
    for (const auto& target : links) {
        if (target) {
            linkedDevices.push_back(Canonical(*target));
        }
    }
    unsigned unlinkedBefore = 0;
    for (unsigned m = 1; m < n; ++m) {
        unlinkedBefore += links[m] ? 0 : 1;
    }
    for (const std::string& device : detail::MachineDevices("/dev", "/sys/class/tty")) {
        if (std::find(linkedDevices.begin(), linkedDevices.end(), Canonical(device)) !=
            linkedDevices.end()) {
            continue;
        }
        if (unlinkedBefore == 0) {
            return device;
        }
        --unlinkedBefore;
    }
    return std::nullopt;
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
