// Anything a router protocol client can send. The reader cuts it into the same blocks whether it
// arrives whole or in pieces (the first byte sets the piece size), and keeps to its bounds; a
// session fed the same bytes over a site that takes everything answers each block once with ACK
// or NAK and never writes a block without its ending empty line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

#include "daemon/videohub/RouterBlocks.h"
#include "daemon/videohub/RouterSession.h"

namespace {

class TakingSite : public RouterSite {
public:
    RouterSnapshot Snapshot() const override { return view; }
    std::string CheckRoute(const Actor&, int, int) const override { return {}; }
    void Route(const Actor&, int output, int input, std::function<void(bool)> done) override {
        later.push_back([this, output, input, done] {
            view.routes[output - 1] = input;
            done(true);
        });
    }
    std::string SetLabels(const Actor&, const std::vector<LabelEdit>& edits) override {
        for (const LabelEdit& edit : edits) {
            (edit.kind == PortKind::Input ? view.inputLabels : view.outputLabels)[edit.number - 1] =
                edit.label;
        }
        return {};
    }
    std::string Lock(const Actor& actor, int output) override {
        view.lockOwners[output - 1] = actor.user;
        return {};
    }
    std::string Unlock(const Actor&, int output) override {
        view.lockOwners[output - 1].clear();
        return {};
    }

    RouterSnapshot view{.present = true};
    std::deque<std::function<void()>> later;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::size_t piece = 1 + data[0] % 16;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    RouterBlockReader whole;
    const RouterBlockReader::Fed all = whole.Feed(text);
    RouterBlockReader pieces;
    std::vector<RouterBlock> blocks;
    bool overflow = false;
    for (std::size_t at = 0; at < text.size(); at += piece) {
        RouterBlockReader::Fed fed = pieces.Feed(text.substr(at, piece));
        blocks.insert(blocks.end(), fed.blocks.begin(), fed.blocks.end());
        overflow = fed.overflow;
    }
    if (overflow != all.overflow || (!overflow && blocks != all.blocks)) {
        std::abort();
    }
    for (const RouterBlock& block : blocks) {
        if (block.header.empty() || block.lines.size() > kMaxRouterBlockLines ||
            block.header.size() > kMaxRouterLineBytes) {
            std::abort();
        }
    }

    TakingSite site;
    std::string told;
    RouterSession session(site, {"fuzz", "videohub", {}, false}, Role::Admin,
                          [&told](std::string_view t) { told += t; });
    session.Start();
    told.clear();
    session.Feed(text);
    while (!site.later.empty()) {
        auto next = std::move(site.later.front());
        site.later.pop_front();
        next();
    }
    std::size_t answers = 0;
    for (std::size_t at = 0; at < told.size();) {
        const std::size_t end = told.find("\n\n", at);
        if (end == std::string::npos) {
            std::abort();  // a block without its ending
        }
        const std::string_view first = std::string_view(told).substr(at, 4);
        answers += first == "ACK\n" || first == "NAK\n" ? 1 : 0;
        at = end + 2;
    }
    if (answers != all.blocks.size()) {
        std::abort();
    }
    return 0;
}
