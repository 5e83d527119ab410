/*
 * Finds the token in a file or the environment and checks its characters before handing it out. A
 * result with both strings empty means that no token was configured, which is no error. A file
 * that was named but fails a check ends in an error; the environment is not tried in its place.
 */
#include "ctl/ServiceToken.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/serial/UniqueFd.h"

namespace {

constexpr std::size_t kMaxTokenFileBytes = 4096;

// Whether `token` can go into a request's header as it is: visible ASCII only.
bool Printable(const std::string& token) {
    // Spaces, line breaks and bytes from 0x80 up fail whether char is signed or not, so a token
    // cannot add lines to the request's header.
    return std::all_of(token.begin(), token.end(), [](char c) { return c > ' ' && c < 0x7f; });
}

TokenResult Checked(std::string token, const std::string& source) {
    if (!Printable(token)) {
        return {{}, source + " holds characters no token has (only visible ASCII)"};
    }
    return {std::move(token), {}};
}

}  // namespace

TokenResult ReadServiceToken(const std::optional<std::string>& tokenFile) {
    if (!tokenFile) {
        const char* fromEnvironment = std::getenv(kTokenVariable);
        if (fromEnvironment == nullptr || *fromEnvironment == '\0') {
            return {};
        }
        return Checked(fromEnvironment, kTokenVariable);
    }
    const std::string& path = *tokenFile;
    // O_NONBLOCK keeps open() from waiting on a FIFO without a writer, which the type check then
    // refuses. fstat looks at the open descriptor, so the file checked is the file read.
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat info {};
    if (!file.Valid() || ::fstat(file.Get(), &info) != 0) {
        return {{}, path + ": cannot be read: " + std::strerror(errno)};
    }
    if (!S_ISREG(info.st_mode)) {
        return {{}, path + ": is not a regular file"};
    }
    // Group bits are not looked at: mode 0640 passes, 0644 does not.
    if ((info.st_mode & (S_IROTH | S_IWOTH)) != 0) {
        return {{},
                path +
                    ": other users can read or change it, so the token is no secret: make it "
                    "private with chmod 600 " +
                    path};
    }
    // One byte over the limit is asked for, so 4096 bytes pass and 4097 show up as too large.
    std::string text(kMaxTokenFileBytes + 1, '\0');
    ssize_t got = 0;
    do {
        got = ::read(file.Get(), text.data(), text.size());
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        return {{}, path + ": cannot be read: " + std::strerror(errno)};
    }
    if (std::size_t(got) > kMaxTokenFileBytes) {
        return {{}, path + ": is larger than a token file (4 KiB)"};
    }
    text.resize(std::size_t(got));
    std::string line = text.substr(0, text.find('\n'));
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    if (line.empty()) {
        return {{}, path + ": holds no token on its first line"};
    }
    return Checked(std::move(line), path);
}
