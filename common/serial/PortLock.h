#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// The lock files through which Linux serial programs tell each other that a port is in use: a
// file "LCK..NAME" in /run/lock, NAME being the device's file name, holding the process id of
// its holder as ten characters and a line feed. A file whose process has ended is stale and is
// taken over.
namespace portlock {

constexpr const char* kLockDirectory = "/run/lock";

// The names a holder of `devicePath` may have locked it by: the device's own name (links
// followed: "LCK..ttyUSB0" for a by-id name) and the name it was given, if that differs.
std::vector<std::string> LockFileNames(const std::string& devicePath);

// The live process, other than this one, that holds a lock file of `devicePath`; -1 for a lock
// file being written this moment, 0 when the device is free of lock files.
pid_t Holder(const std::string& devicePath, const std::string& lockDir = kLockDirectory);

// This process's lock file of one device, removed when the object goes.
class LockFile {
public:
    LockFile() = default;
    // Writes the lock file of `devicePath`, taking over a stale one. Fails with EBUSY when a live
    // process holds it. Where the lock directory cannot be written (missing, read-only, no
    // permission) the port is taken without a lock file: programs that use the advisory lock
    // still see it held.
    static LockFile Take(const std::string& devicePath, int& error,
                         const std::string& lockDir = kLockDirectory);
    LockFile(LockFile&& other) noexcept;
    LockFile& operator=(LockFile&& other) noexcept;
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;
    ~LockFile() { Release(); }

    bool Failed() const { return failed_; }
    // The file written, empty when none was.
    const std::string& Path() const { return path_; }
    // Removes the file, if it still names this process.
    void Release();

private:
    std::string path_;
    bool failed_ = false;
};

}  // namespace portlock
