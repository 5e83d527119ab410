// Anything an HTTP request can carry: the first byte picks the parser (a body's, a query's, a
// path's or a header's), the rest is its input. Each either gives a value or refuses with a reason,
// never both; a path that matches a route gives each of its parameters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "daemon/http/ApiBodies.h"
#include "daemon/http/ApiRoutes.h"
#include "daemon/http/RequestHeaders.h"

namespace {

// Feeds one input to one of fifteen parser cases, chosen by the first byte modulo 15, and aborts
// when a result breaks its contract, which the fuzzer records as a crash. Results of type Parsed
// go through Check, which demands exactly one of value and error, while paths go through Path,
// which tries the route table with four methods. Parsers that work on a parsed query run only
// after the query itself was accepted.
template <typename T>
void Check(const Parsed<T>& parsed) {
    if (parsed.value.has_value() == !parsed.error.empty()) {
        std::abort();
    }
}

void Path(std::string_view text) {
    for (const auto method : {ApiMethod::Get, ApiMethod::Post, ApiMethod::Put, ApiMethod::Delete}) {
        const auto match = MatchRoute(method, text);
        // A match must carry the method asked for and leave pathKnown false; without a route,
        // pathKnown is not checked.
        if (match.route != nullptr && (match.route->method != method || match.pathKnown)) {
            std::abort();
        }
        // Parameters are checked even when no route matched, so any left in the result must also
        // be non-empty and free of NUL.
        for (const auto& [name, value] : match.params) {
            if (value.empty() || value.find('\0') != std::string::npos) {
                std::abort();
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Without a first byte there is no selector, and size - 1 would wrap around.
    if (size == 0) {
        return 0;
    }
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    // A first byte of 27 gives 12, the path case; 29 gives 14 and falls to default. A new case
    // needs a larger modulus to be reached.
    switch (data[0] % 15) {
        case 0:
            Check(ParseRouteBody(rest));
            break;
        case 1:
            Check(ParseLabelsBody(rest));
            break;
        case 2:
            Check(ParseSceneBody(rest));
            break;
        case 3:
            Check(ParseUndoBody(rest));
            break;
        case 4:
            Check(ParseLoginBody(rest));
            break;
        case 5:
            Check(ParseForceBody(rest));
            break;
        case 6:
            Check(ParsePowerBody(rest));
            break;
        case 7:
            Check(ParseTagsBody(rest));
            break;
        case 8:
            Check(ParseNetworkBody(rest));
            break;
        case 9:
            Check(ParseTextBody(rest, "name"));
            break;
        case 10:
            Check(ParsePortNumber(rest));
            break;
        case 11: {
            const auto query = ParseQuery(rest);
            Check(query);
            if (query.value) {
                Check(ParseHistoryParams(*query.value));
                Check(ParseSinceSeq(*query.value));
                Check(ParseFirmwareParams(*query.value));
            }
            break;
        }
        case 12:
            Path(rest);
            break;
        case 13: {
            const auto cookie = CookieValue(rest, "lumarix_session");
            const auto token = BearerToken(rest);
            // A cookie value may be empty but not longer than its header; a token, if given, must
            // not be empty.
            if ((cookie && cookie->size() > rest.size()) || (token && token->empty())) {
                std::abort();
            }
            break;
        }
        default:
            // The result is dropped, so only a crash or hang while decoding would show.
            PercentDecode(rest);
            break;
    }
    return 0;
}
