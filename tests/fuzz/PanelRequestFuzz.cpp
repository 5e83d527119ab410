// A request for a file of the browser panel: its path, a newline, its If-None-Match header. A
// file is answered only for a name of the panel, whole with its type or, when the browser's
// copy is current, without a body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "daemon/web/PanelFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const PanelFiles kFiles = *PanelFiles::Load(QStringLiteral(":/lumarix/web"));
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto newline = text.find('\n');
    const std::string path(text.substr(0, newline));
    const std::string ifNoneMatch(newline == std::string_view::npos ? std::string_view()
                                                                    : text.substr(newline + 1));
    const auto answer = kFiles.Serve(path, ifNoneMatch);
    if (!answer) {
        return 0;
    }
    if (path.empty() || path.front() != '/' || path.find("..") != std::string::npos) {
        std::abort();
    }
    if ((answer->status == 304) != answer->body.isEmpty()) {
        std::abort();
    }
    return 0;
}
