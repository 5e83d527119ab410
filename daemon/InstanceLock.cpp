#include "daemon/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>

#include "common/serial/PortMap.h"
#include "headless/LinkAddress.h"

namespace {

// A stable file name for any text (FNV-1a, 64 bits).
std::string Digest(const std::string& text) {
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char c : text) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return hex;
}

// What the holder wrote: "pid N, configuration PATH", or nothing when unreadable.
std::string Holder(int fd) {
    char text[4096] = {};
    const ssize_t n = pread(fd, text, sizeof text - 1, 0);
    if (n <= 0) {
        return {};
    }
    std::string content(text, static_cast<std::size_t>(n));
    const auto newline = content.find('\n');
    if (newline == std::string::npos) {
        return {};
    }
    std::string config = content.substr(newline + 1);
    if (!config.empty() && config.back() == '\n') {
        config.pop_back();
    }
    return "pid " + content.substr(0, newline) + ", configuration " + config;
}

bool MakeFolder(const std::string& path) {
    return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

std::optional<std::string> RealPath(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path real = std::filesystem::canonical(path, ec);
    if (ec) {
        return std::nullopt;
    }
    return real.string();
}

// What a link's lock is taken for: the usual text of the link, so that "com3" and "COM3", or
// "udp:10.0.0.5" and "udp:10.0.0.5:5000", share a lock; a serial device is its real path,
// whether named by a COM number, a link in /dev/serial/by-id or its own name. `name` is the link
// for the operator, with the device it stands for.
std::string LinkKey(const std::string& link, std::string& name) {
    std::string ignored;
    const auto address = LinkAddress::Parse(link, ignored);
    if (!address) {
        name = link;
        return link;
    }
    name = address->Text();
    std::optional<std::string> device;
    if (address->kind == LinkAddress::Kind::DevicePath) {
        device = RealPath(address->path);
    } else if (address->kind == LinkAddress::Kind::ComNumber) {
        if (const auto path = portmap::DevicePath(address->com)) {
            device = RealPath(*path);
        }
    }
    if (device && *device != name) {
        name += " (" + *device + ")";
    }
    return device ? *device : name;
}

}  // namespace

std::unique_ptr<InstanceLock> InstanceLock::Take(const std::string& file, const std::string& what,
                                                 const std::string& configPath,
                                                 std::string& error) {
    UniqueFd fd(open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.Valid()) {
        error = file + ": cannot be opened: " + std::strerror(errno);
        return nullptr;
    }
    if (flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
        const std::string holder = Holder(fd.Get());
        error = "another lumarixd (" + (holder.empty() ? std::string("unknown") : holder) +
                ") already serves " + what + " (lock " + file + ")";
        return nullptr;
    }
    std::unique_ptr<InstanceLock> lock(new InstanceLock(std::move(fd), configPath));
    lock->WriteOwner();
    return lock;
}

void InstanceLock::WriteOwner() {
    const std::string text = std::to_string(getpid()) + "\n" + configPath_ + "\n";
    // The holder's name is a courtesy to the next service: a failed write locks no less.
    if (ftruncate(fd_.Get(), 0) == 0) {
        [[maybe_unused]] const ssize_t written = pwrite(fd_.Get(), text.data(), text.size(), 0);
    }
}

std::string RuntimeFolder(std::string& error) {
    std::string folder;
    if (const char* systemd = std::getenv("RUNTIME_DIRECTORY"); systemd && *systemd) {
        folder = systemd;
        // Several folders are separated by ':'; the first is ours.
        folder = folder.substr(0, folder.find(':'));
    } else if (const char* user = std::getenv("XDG_RUNTIME_DIR"); user && *user) {
        folder = std::string(user) + "/lumarixd";
    } else {
        folder = "/run/lumarixd";
    }
    if (!MakeFolder(folder)) {
        error = folder + ": the runtime folder cannot be made: " + std::strerror(errno) +
                " (set XDG_RUNTIME_DIR)";
        return {};
    }
    return folder;
}

SiteLocks::SiteLocks(std::string folder, std::string configPath)
    : folder_(std::move(folder)), configPath_(std::move(configPath)) {}

std::string SiteLocks::File(const std::string& kind, const std::string& key) const {
    return folder_ + "/" + kind + "-" + Digest(key) + ".lock";
}

std::string SiteLocks::TakeConfiguration() {
    std::string error;
    configuration_ = InstanceLock::Take(File("config", configPath_),
                                        "the configuration " + configPath_, configPath_, error);
    return error;
}

std::string SiteLocks::HoldLinks(const std::vector<DeviceConfig>& devices) {
    std::map<std::string, std::unique_ptr<InstanceLock>> taken;
    std::set<std::string> wanted;
    for (const auto& device : devices) {
        std::string name;
        const std::string key = LinkKey(device.link, name);
        if (!wanted.insert(key).second || links_.count(key) != 0) {
            continue;
        }
        std::string error;
        auto lock = InstanceLock::Take(File("link", key), "the link " + name, configPath_, error);
        if (!lock) {
            return error;  // what was taken so far is given back here
        }
        taken[key] = std::move(lock);
    }
    std::erase_if(links_, [&](const auto& entry) { return wanted.count(entry.first) == 0; });
    links_.merge(taken);
    return {};
}

std::string SiteLocks::Hold(const DaemonConfig& config) {
    const std::string id = config.broker ? config.broker->clientId : std::string();
    std::unique_ptr<InstanceLock> client;
    if (config.broker && (!clientIdLock_ || clientId_ != id)) {
        std::string error;
        client = InstanceLock::Take(File("client", id), "the client id " + id, configPath_, error);
        if (!client) {
            return error;
        }
    }
    if (std::string error = HoldLinks(config.devices); !error.empty()) {
        return error;  // a new client id's lock is given back here
    }
    if (client || !config.broker) {
        clientIdLock_ = std::move(client);  // none without a broker
        clientId_ = id;
    }
    return {};
}

std::string SiteLocks::TakeStateFolder(const std::string& folder) {
    // The same folder under any spelling of it, made or not yet.
    std::error_code ec;
    std::filesystem::path real = std::filesystem::weakly_canonical(folder, ec);
    if (!real.has_filename() && real.has_relative_path()) {
        real = real.parent_path();  // "site/" is "site"
    }
    const std::string key = ec ? folder : real.string();
    std::string error;
    stateFolder_ =
        InstanceLock::Take(File("state", key), "the state folder " + key, configPath_, error);
    return error;
}

void SiteLocks::WriteOwner() {
    if (configuration_) {
        configuration_->WriteOwner();
    }
    if (stateFolder_) {
        stateFolder_->WriteOwner();
    }
    if (clientIdLock_) {
        clientIdLock_->WriteOwner();
    }
    for (const auto& [key, lock] : links_) {
        lock->WriteOwner();
    }
}
