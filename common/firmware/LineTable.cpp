#include "common/firmware/LineTable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace {

// Closes the descriptor on every path.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

// Opens `path` for reading only when it names a readable regular file: a directory or a device
// is not a firmware file, and opening must never create anything.
int OpenRegularFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

// Stores characters into the table one at a time, as the text-mode reading defines it.
class LineTable::Filler {
public:
    explicit Filler(char* slots) : slots_(slots) {}

    // False once the line or the table is full: the character that made it so is stored.
    bool Store(char ch) {
        slots_[slot_ * kSlotSize + column_] = ch;
        if (ch == '\n') {
            ++slot_;
            column_ = 0;
        } else {
            ++column_;
        }
        return column_ < kSlotSize && slot_ < kSlots;
    }

    // Text mode: a carriage return is held back until the next character shows whether it
    // belongs to a line end.
    bool Take(char ch) {
        if (pendingReturn_) {
            pendingReturn_ = false;
            if (ch != '\n' && !Store('\r')) {
                return false;
            }
        }
        if (ch == '\r') {
            pendingReturn_ = true;
            return true;
        }
        return Store(ch);
    }

    bool Finish() {
        if (pendingReturn_) {
            pendingReturn_ = false;
            return Store('\r');
        }
        return true;
    }

    std::uint32_t Slot() const { return static_cast<std::uint32_t>(slot_); }

private:
    char* slots_;
    std::size_t slot_ = 0;
    std::size_t column_ = 0;
    bool pendingReturn_ = false;
};

// The 800 KB of slots are taken with the first file, not at start-up: a program holds its tables
// from the start, and most runs load no file.
LineTable::LineTable() = default;

LineTable::ReadResult LineTable::Read(const std::string& path) {
    const FileDescriptor file(OpenRegularFile(path));
    if (file.Get() < 0) {
        return ReadResult::CannotOpen;
    }
    if (!slots_) {
        slots_ = std::make_unique_for_overwrite<char[]>(kSlots * kSlotSize);
    }
    std::memset(slots_.get(), 0, kSlots * kSlotSize);
    Filler filler(slots_.get());
    std::array<char, 65536> chunk;
    bool fits = true;
    for (;;) {
        const ssize_t got = ::read(file.Get(), chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            // Half a file must never pass for a whole one.
            std::memset(slots_.get(), 0, kSlots * kSlotSize);
            lineCount_ = 0;
            return ReadResult::CannotOpen;
        }
        if (got == 0) {
            break;
        }
        for (ssize_t i = 0; i < got && fits; ++i) {
            fits = filler.Take(chunk[static_cast<std::size_t>(i)]);
        }
        if (!fits) {
            break;
        }
    }
    if (fits) {
        fits = filler.Finish();
    }
    lineCount_ = filler.Slot();
    return fits ? ReadResult::Ok : ReadResult::TooLarge;
}

std::uint32_t LineTable::LineCount() const {
    return lineCount_;
}

std::string_view LineTable::LineText(std::uint32_t n) const {
    if (n >= kSlots || !slots_) {
        return {};
    }
    const char* slot = slots_.get() + static_cast<std::size_t>(n) * kSlotSize;
    const void* end = std::memchr(slot, 0, kSlotSize);
    return {slot, end == nullptr ? kSlotSize
                                 : static_cast<std::size_t>(static_cast<const char*>(end) - slot)};
}
