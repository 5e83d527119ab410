/*
 * Reads and replaces a small file that must stay private to its owner, and locks its folder for a
 * change. A caller that changes the file calls LockFolder first, then ReadPrivateFile and
 * WritePrivateFile while the returned descriptor is still open; the read and the write take no
 * lock themselves. The lock is on the folder because each write puts a new file in the old one's
 * place. Failures come back as an empty or false result with a message in `error`.
 */
#include "daemon/users/PrivateFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

namespace {

// A users file holds a few hundred lines; anything much larger is something else.
constexpr off_t kMaxBytes = 1024 * 1024;

std::string Why(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// The mask drops the file type and keeps the permission bits: 0100644 becomes "0644".
std::string ModeText(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// write may take fewer bytes than asked, so each round goes on from `done`. A result of 0 counts
// as failure, which keeps the loop from spinning.
bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::optional<PrivateText> ReadPrivateFile(const std::string& path, std::string& error) {
    // O_NOFOLLOW makes the open fail on a symbolic link. The checks below use this descriptor, so
    // they hold for the very file that is read, even if the path is replaced meanwhile.
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.Valid()) {
        if (errno == ENOENT) {
            return PrivateText();
        }
        error = Why("cannot read " + path);
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        error = path + ": not a regular file";
        return std::nullopt;
    }
    // Any group or other bit refuses the file: 0640 & 077 is 040, 0600 & 077 is 0.
    if ((st.st_mode & 077) != 0) {
        error = path + ": others may read or change it (mode " + ModeText(st.st_mode) +
                "); make it the service user's alone with chmod 600 " + path;
        return std::nullopt;
    }
    if (st.st_size > kMaxBytes) {
        error = path + ": too large for a users file";
        return std::nullopt;
    }
    std::string text(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::read(fd.Get(), text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            error = Why("cannot read " + path);
            return std::nullopt;
        }
        if (n == 0) {
            break;  // shortened while we read: take what is there, the parser judges it
        }
        done += static_cast<std::size_t>(n);
    }
    text.resize(done);
    return PrivateText{true, std::move(text)};
}

bool WritePrivateFile(const std::string& folder, const std::string& name, const std::string& text,
                      std::string& error) {
    const std::string path = folder + "/" + name;
    std::string temporary = folder + "/." + name + ".XXXXXX";
    // mkostemp fills in the X's in place, so `temporary` then holds the real name that rename and
    // unlink need.
    const UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));  // mode 0600
    if (!fd.Valid()) {
        error = Why("cannot write in " + folder);
        return false;
    }
    struct stat owner {};
    // The steps stop at the first failure and their order matters: owner first, then contents,
    // then fsync, and only then the rename that makes them visible.
    const bool ok = (::geteuid() != 0 || ::stat(folder.c_str(), &owner) != 0 ||
                     ::fchown(fd.Get(), owner.st_uid, owner.st_gid) == 0) &&
                    WriteAll(fd.Get(), text) && ::fsync(fd.Get()) == 0 &&
                    ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) {
        // The message is built before unlink, which could change errno.
        error = Why("cannot write " + path);
        ::unlink(temporary.c_str());
        return false;
    }
    // The rename itself is on disk once the folder is synced.
    const UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.Valid() || ::fsync(dir.Get()) != 0) {
        error = Why("cannot sync " + folder);
        return false;
    }
    return true;
}

UniqueFd LockFolder(const std::string& folder, std::string& error) {
    std::error_code ec;
    // True only when the folder was made here, so an existing folder keeps its mode.
    if (std::filesystem::create_directories(folder, ec)) {
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
    }
    if (ec) {
        error = "cannot make the folder " + folder + ": " + ec.message();
        return UniqueFd();
    }
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.Valid()) {
        error = Why("cannot open the folder " + folder);
        return UniqueFd();
    }
    // Waits until the lock is free. It lasts as long as the returned descriptor stays open.
    while (::flock(fd.Get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            error = Why("cannot lock the folder " + folder);
            return UniqueFd();
        }
    }
    return fd;
}
