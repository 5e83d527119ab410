// Any users file text: refused with a message that names the line, or taken, and then written
// back byte for byte (with the last line's end added) with valid names only.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "daemon/users/UsersFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const std::optional<std::vector<Account>> accounts = ParseUsersFile(text, error);
    if (!accounts) {
        if (error.rfind("line ", 0) != 0) {
            std::abort();
        }
        return 0;
    }
    for (const Account& account : *accounts) {
        if (!IsAccountName(account.name)) {
            std::abort();
        }
    }
    std::string expected(text);
    if (expected.empty() || expected.back() != '\n') {
        expected += '\n';
    }
    if (FormatUsersFile(*accounts) != expected) {
        std::abort();
    }
    return 0;
}
