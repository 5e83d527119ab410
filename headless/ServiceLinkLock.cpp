/*
 * Finds out whether a running service holds a link, by way of lock files. LinkLockKey reduces
 * different spellings of a link to one key, ServiceLockFileName hashes that key into a file name,
 * and ServiceHoldingLink tries the lock on that file in the runtime folders. The owner's record
 * inside is plain lines, formatted by OwnerRecordText and read by ParseOwnerRecord, so the two
 * must keep the same line order.
 */
#include "headless/ServiceLinkLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "common/serial/PortMap.h"
#include "common/serial/UniqueFd.h"
#include "headless/LinkAddress.h"

namespace {

constexpr const char* kSystemFolder = "/run/lumarixd";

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

std::optional<std::string> RealPath(const std::string& path) {
    std::error_code ec;
    // canonical follows symbolic links and fails when the path does not exist, so a device that is
    // not plugged in has no real path.
    const std::filesystem::path real = std::filesystem::canonical(path, ec);
    if (ec) {
        return std::nullopt;
    }
    return real.string();
}

// The record's line at `at`, without its line feed; none when the line has not ended.
std::optional<std::string_view> Line(std::string_view text, std::size_t& at) {
    const auto end = text.find('\n', at);
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    return line;
}

}  // namespace

// RUNTIME_DIRECTORY goes first, then the user's runtime folder, then the system one; a variable
// set to empty counts as unset.
std::string ServiceRuntimeFolderPath() {
    if (const char* systemd = std::getenv("RUNTIME_DIRECTORY"); systemd && *systemd) {
        const std::string folders = systemd;
        return folders.substr(0, folders.find(':'));  // several are separated by ':'; ours first
    }
    if (const char* user = std::getenv("XDG_RUNTIME_DIR"); user && *user) {
        return std::string(user) + "/lumarixd";
    }
    return kSystemFolder;
}

std::string ServiceLockFileName(const std::string& kind, const std::string& key) {
    return kind + "-" + Digest(key) + ".lock";
}

std::string LinkLockKey(const std::string& link, std::string& name) {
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

std::string OwnerRecordText(const ServiceLockOwner& owner) {
    std::string text = owner.pid + "\n" + owner.configuration + "\n";
    // Lines are told apart by position, so a url without devices still needs an empty line before
    // it; otherwise it would be read as the devices.
    if (!owner.devices.empty() || !owner.url.empty()) {
        for (std::size_t i = 0; i < owner.devices.size(); ++i) {
            text += (i > 0 ? " " : "") + owner.devices[i];
        }
        text += "\n";
    }
    if (!owner.url.empty()) {
        text += owner.url + "\n";
    }
    return text;
}

std::optional<ServiceLockOwner> ParseOwnerRecord(std::string_view text) {
    std::size_t at = 0;
    const auto pid = Line(text, at);
    const auto configuration = Line(text, at);
    if (!pid || !configuration || pid->empty()) {
        return std::nullopt;
    }
    ServiceLockOwner owner{std::string(*pid), std::string(*configuration), {}, {}};
    if (const auto devices = Line(text, at)) {
        for (std::size_t from = 0; from < devices->size();) {
            // Clamping npos to the size lets the last name end with the line; from then passes the
            // size and the loop stops. A run of blanks yields no empty names.
            const auto blank = std::min(devices->find(' ', from), devices->size());
            if (blank > from) {
                owner.devices.emplace_back(devices->substr(from, blank - from));
            }
            from = blank + 1;
        }
    }
    if (const auto url = Line(text, at)) {
        owner.url = std::string(*url);
    }
    return owner;
}

std::optional<ServiceLockOwner> ServiceHoldingLink(const std::string& link) {
    std::string name;
    const std::string file = ServiceLockFileName("link", LinkLockKey(link, name));
    // The user's own service, and the system's.
    for (const std::string& folder : {ServiceRuntimeFolderPath(), std::string(kSystemFolder)}) {
        UniqueFd fd(open((folder + "/" + file).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        // The file stays when its service ends: held means a service runs. The shared lock
        // taken for this look is given back at once when the file turns out free.
        if (!fd.Valid() || flock(fd.Get(), LOCK_SH | LOCK_NB) == 0) {
            continue;
        }
        char text[4096] = {};
        const ssize_t n = pread(fd.Get(), text, sizeof text - 1, 0);
        const auto owner = ParseOwnerRecord(std::string_view(text, n > 0 ? std::size_t(n) : 0));
        // A held lock whose record cannot be parsed still yields a value, with empty fields, so
        // callers must not take empty fields for a free link.
        return owner.value_or(ServiceLockOwner{});
    }
    return std::nullopt;
}
