// Any link text: what parses prints in a form that parses to the same link, an address a
// device may not have is never taken, and a refusal always says why.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "headless/LinkAddress.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto link = LinkAddress::Parse(text, error);
    if (!link) {
        if (error.empty()) {
            std::abort();
        }
        return 0;
    }
    if (link->kind == LinkAddress::Kind::ComNumber && (link->com < 1 || link->com > 30)) {
        std::abort();
    }
    std::string again;
    if (LinkAddress::Parse(link->Text(), again) != link) {
        std::abort();
    }
    if (const auto octets = ParseIpv4(text)) {
        (void)*octets;
    }
    return 0;
}
