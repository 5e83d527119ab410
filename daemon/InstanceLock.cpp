#include "daemon/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "headless/ServiceLinkLock.h"

namespace {

// What the holder wrote: "pid N, configuration PATH", or nothing when unreadable.
std::string Holder(int fd) {
    char text[4096] = {};
    const ssize_t n = pread(fd, text, sizeof text - 1, 0);
    if (n <= 0) {
        return {};
    }
    const auto owner = ParseOwnerRecord(std::string_view(text, static_cast<std::size_t>(n)));
    if (!owner) {
        return {};
    }
    return "pid " + owner->pid + ", configuration " + owner->configuration;
}

// The URL of the HTTP API as a program on this machine reaches it: the first listen address, a
// wildcard one as loopback.
std::string LocalApiUrl(const std::optional<HttpConfig>& http) {
    const auto listen =
        http && !http->listen.empty() ? SplitListenAddress(http->listen.front()) : std::nullopt;
    if (!listen) {
        return {};
    }
    std::string address = listen->address == "0.0.0.0" ? "127.0.0.1"
                          : listen->address == "::"    ? "::1"
                                                       : listen->address;
    if (address.find(':') != std::string::npos) {
        address = "[" + address + "]";
    }
    return (http->certFile.empty() ? "http://" : "https://") + address + ":" +
           std::to_string(listen->port);
}

bool MakeFolder(const std::string& path) {
    return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

}  // namespace

std::unique_ptr<InstanceLock> InstanceLock::Take(const std::string& file, const std::string& what,
                                                 const std::string& configPath, std::string& error,
                                                 std::vector<std::string> devices,
                                                 std::string url) {
    // Readable by all: lumarixctl of any user reads whom to ask for a link the service holds;
    // the record names no secret.
    UniqueFd fd(open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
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
    std::unique_ptr<InstanceLock> lock(
        new InstanceLock(std::move(fd), configPath, std::move(devices), std::move(url)));
    lock->WriteOwner();
    return lock;
}

void InstanceLock::SetServed(std::vector<std::string> devices, std::string url) {
    if (devices != devices_ || url != url_) {
        devices_ = std::move(devices);
        url_ = std::move(url);
        WriteOwner();
    }
}

void InstanceLock::WriteOwner() {
    const std::string text =
        OwnerRecordText({std::to_string(getpid()), configPath_, devices_, url_});
    // The holder's name is a courtesy to the next service: a failed write locks no less.
    if (ftruncate(fd_.Get(), 0) == 0) {
        [[maybe_unused]] const ssize_t written = pwrite(fd_.Get(), text.data(), text.size(), 0);
    }
}

std::string RuntimeFolder(std::string& error) {
    const std::string folder = ServiceRuntimeFolderPath();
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
    return folder_ + "/" + ServiceLockFileName(kind, key);
}

std::string SiteLocks::TakeConfiguration() {
    std::string error;
    configuration_ = InstanceLock::Take(File("config", configPath_),
                                        "the configuration " + configPath_, configPath_, error);
    return error;
}

std::string SiteLocks::HoldLinks(const std::vector<DeviceConfig>& devices) {
    // The devices on each link, for the owner record that tells lumarixctl whom to ask.
    std::map<std::string, std::vector<std::string>> wanted;
    std::vector<std::pair<std::string, std::string>> order;  // key and name, as the file has them
    for (const auto& device : devices) {
        std::string name;
        const std::string key = LinkLockKey(device.link, name);
        if (wanted.count(key) == 0) {
            order.emplace_back(key, name);
        }
        wanted[key].push_back(device.id);
    }
    std::map<std::string, std::unique_ptr<InstanceLock>> taken;
    for (const auto& [key, name] : order) {
        if (links_.count(key) != 0) {
            continue;
        }
        std::string error;
        auto lock = InstanceLock::Take(File("link", key), "the link " + name, configPath_, error,
                                       wanted[key], url_);
        if (!lock) {
            return error;  // what was taken so far is given back here
        }
        taken[key] = std::move(lock);
    }
    std::erase_if(links_, [&](const auto& entry) { return wanted.count(entry.first) == 0; });
    for (auto& [key, lock] : links_) {
        lock->SetServed(wanted[key], url_);  // a reload may have changed them
    }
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
    // The links' owner records name where the service's API is.
    const std::string urlBefore = std::exchange(url_, LocalApiUrl(config.http));
    if (std::string error = HoldLinks(config.devices); !error.empty()) {
        url_ = urlBefore;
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
