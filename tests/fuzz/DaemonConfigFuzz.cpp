// Any configuration text: it is taken or refused with a message that names the file, and what is
// taken has a front end, listens only on addresses it can take apart, and holds only devices with
// an id and a link the link check passed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "daemon/DaemonConfig.h"
#include "headless/LinkAddress.h"

namespace {

std::string CheckLink(std::string_view link) {
    std::string error;
    return LinkAddress::Parse(link, error) ? std::string() : error;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const ConfigResult result = ParseDaemonConfig(text, "fuzz.conf", CheckLink);
    if (!result.config) {
        if (result.error.rfind("fuzz.conf", 0) != 0) {
            std::abort();
        }
        return 0;
    }
    if (!result.config->broker && !result.config->http) {
        std::abort();
    }
    if (const auto& http = result.config->http) {
        for (const std::string& listen : http->listen) {
            if (!SplitListenAddress(listen)) {
                std::abort();
            }
        }
    }
    std::set<std::string> ids;
    for (const DeviceConfig& device : result.config->devices) {
        if (device.id.empty() || !CheckLink(device.link).empty() || !ids.insert(device.id).second) {
            std::abort();
        }
    }
    return 0;
}
