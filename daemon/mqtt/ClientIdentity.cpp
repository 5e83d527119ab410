#include "daemon/mqtt/ClientIdentity.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

constexpr const char* kSuffixFile = "mqtt-client-suffix";
constexpr std::size_t kSuffixLength = 12;  // hexadecimal digits: 48 random bits

bool IsSuffix(const std::string& s) {
    return s.size() == kSuffixLength &&
           s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

std::string RandomSuffix() {
    unsigned char bytes[kSuffixLength / 2];
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        return {};
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string suffix;
    for (const unsigned char b : bytes) {
        suffix += kHex[b >> 4];
        suffix += kHex[b & 15];
    }
    return suffix;
}

}  // namespace

std::string UniqueClientId(const std::string& configured, const std::string& folder,
                           std::string& error) {
    const std::string path = folder + "/" + kSuffixFile;
    std::string suffix;
    std::ifstream(path) >> suffix;
    if (IsSuffix(suffix)) {
        return configured + "-" + suffix;
    }
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        error = folder + ": cannot be made: " + ec.message();
        return {};
    }
    suffix = RandomSuffix();
    const std::string text = suffix + "\n";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const bool written = fd >= 0 && !suffix.empty() &&
                         write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    const int why = errno;
    if (fd >= 0) {
        close(fd);
    }
    if (!written) {
        error = path + ": cannot be written: " + std::strerror(why);
        return {};
    }
    return configured + "-" + suffix;
}
