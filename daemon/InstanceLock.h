#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/serial/UniqueFd.h"
#include "daemon/DaemonConfig.h"

// Two services with one configuration, one device, one broker client id or one state folder
// would each knock the other off the broker and the device, or write over its site database.
// Each takes an advisory lock per configuration, per device link, for its client id and for its
// state folder in the runtime folder; the lock file names its holder, so that the second can
// say who it is.
class InstanceLock {
public:
    // Takes the lock file `file`; nullptr with `error` naming the holder when another has it.
    // `what` says what the lock guards ("this configuration", "the link COM3").
    static std::unique_ptr<InstanceLock> Take(const std::string& file, const std::string& what,
                                              const std::string& configPath, std::string& error);
    // Writes this process as the holder (again after detaching, whose fork changed the pid).
    void WriteOwner();

private:
    InstanceLock(UniqueFd fd, std::string configPath)
        : fd_(std::move(fd)), configPath_(std::move(configPath)) {}

    UniqueFd fd_;
    std::string configPath_;
};

// The service's runtime folder, made if missing: systemd's RuntimeDirectory, else
// $XDG_RUNTIME_DIR/lumarixd, else /run/lumarixd. Empty with `error` when it cannot be made.
std::string RuntimeFolder(std::string& error);

// The locks of one service: its configuration's, and one per device link that it serves.
class SiteLocks {
public:
    SiteLocks(std::string folder, std::string configPath);

    // Empty when taken, else why not (naming the other service).
    std::string TakeConfiguration();
    // Holds the locks of exactly these devices' links. New links are locked first: when one is
    // held elsewhere, nothing changes and the answer says why.
    std::string HoldLinks(const std::vector<DeviceConfig>& devices);
    // Holds the links' locks and the one of the configured client id (with the state folder's
    // suffix, services of one user with one client_id have one id, and would take each other's
    // broker session over; without [broker] there is none); all or, with the answer saying why,
    // nothing changes.
    std::string Hold(const DaemonConfig& config);
    // The lock of the state folder: two services on one site database would each write over
    // the other's record of the site. Taken once, at the start (a reload does not move it).
    std::string TakeStateFolder(const std::string& folder);
    void WriteOwner();

private:
    std::string File(const std::string& kind, const std::string& key) const;

    std::string folder_;
    std::string configPath_;
    std::unique_ptr<InstanceLock> configuration_;
    std::map<std::string, std::unique_ptr<InstanceLock>> links_;  // by the link's usual text
    std::unique_ptr<InstanceLock> clientIdLock_;
    std::string clientId_;
    std::unique_ptr<InstanceLock> stateFolder_;
};
