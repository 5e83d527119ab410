// Any --ports text: refused with a reason, or COM numbers 1-30, each once, that the same
// parser reads back from their own listing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "headless/campaign/PortList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto numbers = ParseComList(text, error);
    if (!numbers) {
        if (error.empty()) {
            std::abort();
        }
        return 0;
    }
    std::string listing;
    std::set<unsigned> seen;
    for (unsigned n : *numbers) {
        if (n < 1 || n > 30 || !seen.insert(n).second) {
            std::abort();
        }
        listing += (listing.empty() ? "COM" : ",COM") + std::to_string(n);
    }
    const auto again = ParseComList(listing, error);
    if (numbers->empty() || !again || *again != *numbers) {
        std::abort();
    }
    return 0;
}
