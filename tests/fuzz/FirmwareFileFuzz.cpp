// Any bytes as a firmware file: the load never reads or writes outside the table, and what it
// leaves keeps the table's promises.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/firmware/FirmwareImage.h"

namespace {

const std::string& FilePath() {
    static const std::string path = [] {
        std::string pattern = "/tmp/firmware-fuzz-XXXXXX";
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0) {
            std::abort();
        }
        ::close(fd);
        return pattern;
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One image for the whole run, as in the loader: each load must clear what the last left.
    static FirmwareImage image;
    std::FILE* file = std::fopen(FilePath().c_str(), "wb");
    if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) {
        std::abort();
    }
    const std::uint32_t limit = size > 0 ? data[0] * 64U : 1U;
    const LoadStatus status = image.LoadFirmwareFile(FilePath(), limit);
    const std::uint32_t count = image.LineCount();
    if (count > LineTable::kSlots) {
        std::abort();
    }
    for (std::uint32_t n = 0; n <= count && n < LineTable::kSlots; ++n) {
        const std::string_view line = image.LineText(n);
        const bool whole = !line.empty() && line.back() == '\n';
        if (line.size() > LineTable::kSlotSize ||
            (status == LoadStatus::Accepted && n < count && !whole)) {
            std::abort();
        }
    }
    if (status == LoadStatus::Accepted && (count == 0 || count > limit)) {
        std::abort();
    }
    return 0;
}
