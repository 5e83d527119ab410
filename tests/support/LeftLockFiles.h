#pragma once

#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/serial/PortLock.h"

// A child that a test kills while it holds a port cannot remove its lock file. Process numbers
// wrap quickly on a busy machine: a later process with the same number would find that port
// busy, so the test removes what its child left.

// The lock files in `lockDir` that name process `pid`.
inline std::vector<std::string> LockFilesOf(pid_t pid,
                                            const std::string& lockDir = portlock::kLockDirectory) {
    std::vector<std::string> files;
    std::error_code ec;
    for (std::filesystem::directory_iterator entry(lockDir, ec), end; !ec && entry != end;
         entry.increment(ec)) {
        if (entry->path().filename().string().rfind("LCK..", 0) != 0) {
            continue;
        }
        std::ifstream in(entry->path());
        long holder = 0;
        if (in >> holder && holder == pid) {
            files.push_back(entry->path().string());
        }
    }
    return files;
}

inline void RemoveLockFilesOf(pid_t pid, const std::string& lockDir = portlock::kLockDirectory) {
    for (const std::string& file : LockFilesOf(pid, lockDir)) {
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
    }
}
