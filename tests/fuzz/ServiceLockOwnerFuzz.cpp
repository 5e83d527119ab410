// Any bytes as the owner record of a service's lock file: a record read is one that writes back
// as the same text, ids without blanks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "headless/ServiceLinkLock.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto owner = ParseOwnerRecord(text);
    if (!owner) {
        return 0;
    }
    for (const auto& id : owner->devices) {
        if (id.empty() || id.find(' ') != std::string::npos || id.find('\n') != std::string::npos) {
            std::abort();
        }
    }
    const auto again = ParseOwnerRecord(OwnerRecordText(*owner));
    if (!again || again->pid != owner->pid || again->configuration != owner->configuration ||
        again->devices != owner->devices || again->url != owner->url) {
        std::abort();
    }
    return 0;
}
