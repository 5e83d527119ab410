#include "common/serial/PortLock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string_view>
#include <utility>

namespace fs = std::filesystem;

namespace portlock {
namespace {

// The kernel's highest process id on any machine (PID_MAX_LIMIT on 64-bit systems).
constexpr long long kMaxPid = 4 * 1024 * 1024;

pid_t ValidPid(long long pid) {
    return pid > 0 && pid <= kMaxPid ? static_cast<pid_t>(pid) : 0;
}

// The process a lock file names: ten characters of ASCII digits in today's form, a binary
// number of four bytes in the old one; 0 when the file holds neither, -1 while it is freshly
// empty (its writer is about to fill it), and -2 when there is no file.
pid_t ReadPid(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return -2;
    }
    char text[32] = {};
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    struct stat info {};
    const bool fresh = ::fstat(fd, &info) == 0 && ::time(nullptr) - info.st_mtime < 5;
    ::close(fd);
    if (got <= 0) {
        // A writer fills its file at once; one that stays empty was left by a crash.
        return fresh ? -1 : 0;
    }
    if (got == 4 && (text[0] < ' ' || text[3] < ' ')) {
        std::int32_t binary = 0;
        std::memcpy(&binary, text, sizeof binary);
        return ValidPid(binary);
    }
    // Blanks, then digits; a number too long for any process id counts as none, rather than
    // wrapping to another process's number.
    std::string_view digits(text, static_cast<std::size_t>(got));
    digits.remove_prefix(std::min(digits.find_first_not_of(' '), digits.size()));
    long long pid = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    if (ec != std::errc() || end == digits.data()) {
        return 0;
    }
    return ValidPid(pid);
}

bool Alive(pid_t pid) {
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

bool WriteOwn(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%10ld\n", static_cast<long>(::getpid()));
    const bool written = ::write(fd, text, static_cast<std::size_t>(length)) == length;
    ::close(fd);
    if (!written) {
        ::unlink(path.c_str());
        errno = EIO;
    }
    return written;
}

}  // namespace

std::vector<std::string> LockFileNames(const std::string& devicePath) {
    std::vector<std::string> names;
    std::error_code ec;
    const fs::path canonical = fs::canonical(devicePath, ec);
    if (!ec) {
        names.push_back("LCK.." + canonical.filename().string());
    }
    const std::string given = "LCK.." + fs::path(devicePath).filename().string();
    if (names.empty() || names.front() != given) {
        names.push_back(given);
    }
    return names;
}

pid_t Holder(const std::string& devicePath, const std::string& lockDir) {
    for (const std::string& name : LockFileNames(devicePath)) {
        const pid_t pid = ReadPid(lockDir + "/" + name);
        if (pid == -1) {
            return -1;  // being written: held by someone about to say who
        }
        if (pid != ::getpid() && Alive(pid)) {
            return pid;
        }
    }
    return 0;
}

LockFile LockFile::Take(const std::string& devicePath, int& error, const std::string& lockDir) {
    LockFile lock;
    const std::string path = lockDir + "/" + LockFileNames(devicePath).front();
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (WriteOwn(path)) {
            lock.path_ = path;
            return lock;
        }
        if (errno != EEXIST) {
            return lock;  // no lock directory to write to
        }
        const pid_t pid = ReadPid(path);
        if (pid == ::getpid()) {
            lock.path_ = path;  // left by this process: it is ours
            return lock;
        }
        if (pid == -1 || Alive(pid)) {
            lock.failed_ = true;
            error = EBUSY;
            return lock;
        }
        ::unlink(path.c_str());  // stale: its process has ended
    }
    lock.failed_ = true;
    error = EBUSY;
    return lock;
}

LockFile::LockFile(LockFile&& other) noexcept
    : path_(std::exchange(other.path_, {})), failed_(other.failed_) {}

LockFile& LockFile::operator=(LockFile&& other) noexcept {
    if (this != &other) {
        Release();
        path_ = std::exchange(other.path_, {});
        failed_ = other.failed_;
    }
    return *this;
}

void LockFile::Release() {
    if (!path_.empty() && ReadPid(path_) == ::getpid()) {
        ::unlink(path_.c_str());
    }
    path_.clear();
}

}  // namespace portlock
