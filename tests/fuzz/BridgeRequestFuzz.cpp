// Any request on PREFIX/bridge/request/VERB: the first byte picks the verb (or, with its top bit
// set, the verb is the input up to the first newline), the rest is the payload. A request is
// either taken or refused with a reason, and a transaction it gave back is a string or a number.
// The same bytes go through the site commands of the devices' topics (locks and labels).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string_view>

#include "daemon/mqtt/BridgeRequest.h"
#include "daemon/mqtt/CommandPayload.h"

namespace {

constexpr const char* kSiteTopics[] = {"output/1/lock/set", "output/9/lock/set",
                                       "label/input/3/set", "label/output/8/set",
                                       "label/other/1/set", "label//1/set"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string_view verb = kRequestVerbs[data[0] % std::size(kRequestVerbs)];
    if ((data[0] & 0x80) != 0) {
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        verb = rest.substr(0, end);
        rest = rest.substr(std::min(end + 1, rest.size()));
    }
    const ParsedRequest parsed = ParseRequest(verb, rest);
    if (parsed.request.has_value() == !parsed.error.empty()) {
        std::abort();
    }
    const QJsonValue& t = parsed.transaction;
    if (!t.isUndefined() && !t.isString() && !t.isDouble()) {
        std::abort();
    }
    if (parsed.request && parsed.request->verb != verb) {
        std::abort();
    }
    const auto site = ParseSiteCommand(kSiteTopics[data[0] % std::size(kSiteTopics)], rest);
    if (site && site->command.has_value() == !site->error.empty()) {
        std::abort();
    }
    if (site && site->command && (site->command->number < 1 || site->command->number > 8)) {
        std::abort();
    }
    return 0;
}
