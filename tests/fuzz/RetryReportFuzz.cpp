// Any text given to --retry-failed: refused with a reason, or the ports of units that failed or
// were not started, none of them empty.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "headless/campaign/CampaignReport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto ports = RetryPorts(text, error);
    if (!ports) {
        if (error.empty()) {
            std::abort();
        }
        return 0;
    }
    for (const std::string& port : *ports) {
        if (port.empty()) {
            std::abort();
        }
    }
    return 0;
}
