// Any bytes, escaped for a log line: the result holds no control character and no broken UTF-8,
// stays within its bound, and says nothing more when the text fits.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/text/ControlCharacters.h"

namespace {

bool IsPrintableUtf8(std::string_view text) {
    // Escaping what is already escaped changes only the backslashes it added.
    const std::string again = EscapeControls(text);
    std::size_t backslashes = 0;
    for (const char c : text) {
        backslashes += c == '\\' ? 1 : 0;
    }
    return IsSafeName(text) && again.size() == text.size() + backslashes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::size_t limit = size == 0 ? 0 : data[0] % 64;
    const std::string whole = EscapeControls(text);
    const std::string cut = EscapeControls(text, limit);
    if (!IsPrintableUtf8(whole) || !IsPrintableUtf8(cut)) {
        std::abort();
    }
    const std::string suffix = "... (" + std::to_string(size) + " bytes)";
    if (whole.size() <= limit ? cut != whole
                              : cut.size() > limit + suffix.size() ||
                                    cut.substr(cut.size() - suffix.size()) != suffix ||
                                    whole.compare(0, cut.size() - suffix.size(), cut, 0,
                                                  cut.size() - suffix.size()) != 0) {
        std::abort();
    }
    return 0;
}
