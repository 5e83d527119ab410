#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// lumarixd takes an advisory lock file per device link in its runtime folder, so that a second
// service or lumarixctl can tell that the link is served and by whom. The file is named by a
// digest of the link's usual text and holds its owner record.

// The service's runtime folder: systemd's RuntimeDirectory, else $XDG_RUNTIME_DIR/lumarixd,
// else /run/lumarixd (the service makes it; this only names it).
std::string ServiceRuntimeFolderPath();

// "KIND-DIGEST.lock" for the lock of `key` ("link", "config", "client").
std::string ServiceLockFileName(const std::string& kind, const std::string& key);

// What a link's lock is taken for: the usual text of the link, so that "com3" and "COM3", or
// "udp:10.0.0.5" and "udp:10.0.0.5:5000", share a lock; a serial device is its real path,
// whether named by a COM number, a link in /dev/serial/by-id or its own name. `name` is the link
// for the operator, with the device it stands for.
std::string LinkLockKey(const std::string& link, std::string& name);

// The owner record: the process id, the configuration's path and, for a link's lock, the ids of
// the devices the service serves on it and the URL of its HTTP API; one line each, the ids
// separated by blanks.
struct ServiceLockOwner {
    std::string pid;
    std::string configuration;
    std::vector<std::string> devices;
    std::string url;  // as a program on this machine reaches it; empty without [http]
};
std::string OwnerRecordText(const ServiceLockOwner& owner);
// None for a record that is being written or is no owner record.
std::optional<ServiceLockOwner> ParseOwnerRecord(std::string_view text);

// The running service that holds the lock of `link`; none when no service does.
std::optional<ServiceLockOwner> ServiceHoldingLink(const std::string& link);
