// The service's HTTP answer in pieces: the first byte sets where the input is cut in two, the
// rest is the answer. However it is cut, the parser ends the same way with the same status and
// body, a complete answer has a status, and a body never outgrows its bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ctl/HttpResponse.h"

namespace {

HttpResponse Parse(std::string_view text, std::size_t cut) {
    HttpResponse response;
    response.Feed(text.substr(0, cut));
    response.Feed(text.substr(cut));
    response.End();
    return response;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const HttpResponse whole = Parse(text, text.size());
    const HttpResponse cut = Parse(text, data[0] % (text.size() + 1));
    if (whole.Current() != cut.Current() || whole.Status() != cut.Status() ||
        whole.Body() != cut.Body() || whole.Body().size() > HttpResponse::kMaxBody ||
        whole.Current() == HttpResponse::State::Incomplete ||
        (whole.Current() == HttpResponse::State::Complete && whole.Status() < 100)) {
        std::abort();
    }
    return 0;
}
