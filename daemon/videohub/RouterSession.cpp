#include "daemon/videohub/RouterSession.h"

#include <algorithm>

#include "daemon/site/SiteNames.h"

namespace {

using Item = RouterSession::Item;

constexpr std::string_view kPreamble = "PROTOCOL PREAMBLE";
constexpr std::string_view kDevice = "VIDEOHUB DEVICE";
constexpr std::string_view kPing = "PING";
constexpr std::string_view kEndPrelude = "END PRELUDE";
constexpr std::string_view kVersion = "Version: 2.8";

struct ItemBlockName {
    Item item;
    std::string_view name;
};
constexpr std::array<ItemBlockName, 4> kItemBlocks{{
    {Item::InputLabel, "INPUT LABELS"},
    {Item::OutputLabel, "OUTPUT LABELS"},
    {Item::Route, "VIDEO OUTPUT ROUTING"},
    {Item::Lock, "VIDEO OUTPUT LOCKS"},
}};

std::string_view NameOf(Item item) {
    return kItemBlocks[static_cast<std::size_t>(item)].name;
}

std::optional<Item> ItemNamed(std::string_view name) {
    for (const auto& [item, blockName] : kItemBlocks) {
        if (blockName == name) {
            return item;
        }
    }
    return std::nullopt;
}

// A label as the client sent it, cut to the site's length; none when it is no UTF-8 or holds a
// control character.
std::optional<std::string> SiteLabel(std::string_view text) {
    std::size_t characters = 0;
    std::size_t at = 0;
    while (at < text.size() && characters < kMaxSiteNameCharacters) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const std::size_t length = lead < 0x80 ? 1 : lead >> 5 == 6 ? 2 : lead >> 4 == 14 ? 3 : 4;
        at = std::min(text.size(), at + length);
        ++characters;
    }
    std::string label(text.substr(0, at));
    if (!CheckSiteName(label).empty()) {
        return std::nullopt;
    }
    return label;
}

}  // namespace

RouterSession::RouterSession(RouterSite& site, Actor actor, Role role, Sink sink)
    : site_(site),
      actor_(std::move(actor)),
      forcing_(actor_),
      role_(role),
      sink_(std::move(sink)),
      self_(std::make_shared<RouterSession*>(this)) {
    actor_.admin = false;  // forcing is asked for line by line
    forcing_.admin = role_ >= Role::Admin;
}

RouterSession::~RouterSession() {
    *self_ = nullptr;
}

void RouterSession::Send(std::string_view text) {
    if (!ended_ && !text.empty()) {
        sink_(text);
    }
}

// --- what the client is told ----------------------------------------------------------------

std::optional<std::string> RouterSession::ItemText(const RouterSnapshot& view, Item item,
                                                   int index) const {
    const auto k = static_cast<std::size_t>(index);
    switch (item) {
        case Item::InputLabel:
            return view.inputLabels[k];
        case Item::OutputLabel:
            return view.outputLabels[k];
        case Item::Route:
            if (!view.routes[k]) {
                return std::nullopt;  // not read yet: the line comes once it is known
            }
            return std::to_string(*view.routes[k] - 1);
        case Item::Lock:
            return std::string(view.lockOwners[k].empty()          ? "U"
                               : view.lockOwners[k] == actor_.user ? "O"
                                                                   : "L");
    }
    return std::nullopt;
}

std::string RouterSession::ItemBlock(const RouterSnapshot& view, Item item,
                                     const std::vector<int>& indices) const {
    std::vector<std::string> lines;
    for (const int index : indices) {
        if (const std::optional<std::string> text = ItemText(view, item, index)) {
            lines.push_back(std::to_string(index) + " " + *text);
        }
    }
    return lines.empty() ? std::string() : RouterBlockText(NameOf(item), lines);
}

std::string RouterSession::FullBlock(const RouterSnapshot& view, Item item) const {
    std::vector<int> all(kSitePorts);
    for (int k = 0; k < kSitePorts; ++k) {
        all[static_cast<std::size_t>(k)] = k;
    }
    const std::string block = ItemBlock(view, item, all);
    // A block with no line known yet is sent empty rather than left out: the client asked.
    return block.empty() ? RouterBlockText(NameOf(item), {}) : block;
}

std::string RouterSession::DeviceBlock(const RouterSnapshot& view) const {
    if (!view.present) {
        return RouterBlockText(kDevice, {"Device present: false"});
    }
    const std::string ports = std::to_string(kSitePorts);
    return RouterBlockText(kDevice, {
                                        "Device present: true",
                                        "Model name: " + view.modelName,
                                        "Friendly name: " + view.friendlyName,
                                        "Unique ID: " + view.uniqueId,
                                        "Video inputs: " + ports,
                                        "Video processing units: 0",
                                        "Video outputs: " + ports,
                                        "Video monitoring outputs: 0",
                                        "Serial ports: 0",
                                    });
}

std::string RouterSession::StatusDump(const RouterSnapshot& view) {
    std::string text = DeviceBlock(view);
    if (!view.present) {
        return text;  // nothing more until the device is there
    }
    for (const auto& [item, name] : kItemBlocks) {
        text += FullBlock(view, item);
        for (unsigned& stamp : stamps_[static_cast<std::size_t>(item)]) {
            ++stamp;
        }
    }
    return text;
}

void RouterSession::Start() {
    told_ = site_.Snapshot();
    Send(RouterBlockText(kPreamble, {std::string(kVersion)}) + StatusDump(told_) +
         RouterBlockText(kEndPrelude, {}));
}

void RouterSession::Refresh(const RouterSnapshot& now) {
    if (ended_) {
        return;
    }
    if (holding_) {
        missed_ = true;
        return;
    }
    std::string text;
    if (now.present != told_.present) {
        // A device that comes back is a new device to the client: everything again.
        text = StatusDump(now);
    } else if (now.present) {
        if (now.modelName != told_.modelName || now.friendlyName != told_.friendlyName ||
            now.uniqueId != told_.uniqueId) {
            text += DeviceBlock(now);
        }
        for (const auto& [item, name] : kItemBlocks) {
            std::vector<int> changed;
            for (int k = 0; k < kSitePorts; ++k) {
                if (ItemText(now, item, k) != ItemText(told_, item, k)) {
                    changed.push_back(k);
                    ++stamps_[static_cast<std::size_t>(item)][static_cast<std::size_t>(k)];
                }
            }
            text += ItemBlock(now, item, changed);
        }
    }
    told_ = now;
    Send(text);
}

RouterSession::Stamped RouterSession::Stamp(Watch items) const {
    Stamped stamped{std::move(items), {}};
    for (const auto& [item, index] : stamped.items) {
        stamped.stamps.push_back(
            stamps_[static_cast<std::size_t>(item)][static_cast<std::size_t>(index)]);
    }
    return stamped;
}

void RouterSession::SendUncovered(const Stamped& stamped) {
    for (const auto& [item, name] : kItemBlocks) {
        std::vector<int> indices;
        for (std::size_t n = 0; n < stamped.items.size(); ++n) {
            const auto& [which, index] = stamped.items[n];
            auto& stamp = stamps_[static_cast<std::size_t>(which)][static_cast<std::size_t>(index)];
            if (which == item && stamp == stamped.stamps[n] &&
                std::find(indices.begin(), indices.end(), index) == indices.end()) {
                indices.push_back(index);
                ++stamp;
            }
        }
        Send(ItemBlock(told_, item, indices));
    }
}

// --- what the client asks -------------------------------------------------------------------

bool RouterSession::Feed(std::string_view bytes) {
    RouterBlockReader::Fed fed = reader_.Feed(bytes);
    for (const RouterBlock& block : fed.blocks) {
        Handle(block);
    }
    return !fed.overflow;
}

void RouterSession::Handle(const RouterBlock& block) {
    holding_ = true;
    Answer answer = Request(block);
    const Stamped stamped = Stamp(std::move(answer.watch));
    Send(answer.ok ? kRouterAck : kRouterNak);
    Send(answer.after);
    holding_ = false;
    if (std::exchange(missed_, false)) {
        Refresh(site_.Snapshot());
    }
    if (!stamped.items.empty()) {
        SendUncovered(stamped);
    }
}

RouterSession::Answer RouterSession::Request(const RouterBlock& block) {
    const std::optional<std::string_view> name = HeaderName(block.header);
    if (!name) {
        return {};
    }
    const std::optional<Item> item = ItemNamed(*name);
    if (block.lines.empty()) {
        return *name == kPing ? Answer{true, {}, {}} : Query(*name);
    }
    if (!item || role_ < Role::Operator) {
        return {};  // the device's own blocks are not the client's to set
    }
    switch (*item) {
        case Item::InputLabel:
        case Item::OutputLabel:
            return SetLabels(*item, block.lines);
        case Item::Route:
            return SetRoutes(block.lines);
        case Item::Lock:
            return SetLocks(block.lines);
    }
    return {};
}

RouterSession::Answer RouterSession::Query(std::string_view name) const {
    const RouterSnapshot now = site_.Snapshot();
    if (name == kPreamble) {
        return {true, RouterBlockText(kPreamble, {std::string(kVersion)}), {}};
    }
    if (name == kDevice) {
        return {true, DeviceBlock(now), {}};
    }
    const std::optional<Item> item = ItemNamed(name);
    if (!item || !now.present) {
        return {};
    }
    return {true, FullBlock(now, *item), {}};
}

RouterSession::Answer RouterSession::SetLabels(Item item, const std::vector<std::string>& lines) {
    std::vector<RouterSite::LabelEdit> edits;
    Watch watch;
    for (const std::string& line : lines) {
        const auto indexed = IndexedLine(line);
        if (!indexed || indexed->first >= kSitePorts) {
            return {};
        }
        std::optional<std::string> label = SiteLabel(indexed->second);
        if (!label) {
            return {};
        }
        edits.push_back({item == Item::InputLabel ? PortKind::Input : PortKind::Output,
                         indexed->first + 1, std::move(*label)});
        watch.emplace_back(item, indexed->first);
    }
    if (!site_.SetLabels(actor_, edits).empty()) {
        return {};
    }
    return {true, {}, std::move(watch)};
}

RouterSession::Answer RouterSession::SetRoutes(const std::vector<std::string>& lines) {
    if (!site_.Snapshot().present) {
        return {};
    }
    std::vector<std::pair<int, int>> routes;  // 1-based output, input
    for (const std::string& line : lines) {
        const auto indexed = IndexedLine(line);
        const std::optional<int> input = indexed ? PortNumber(indexed->second) : std::nullopt;
        if (!input || indexed->first >= kSitePorts || *input >= kSitePorts) {
            return {};
        }
        routes.emplace_back(indexed->first + 1, *input + 1);
        if (!site_.CheckRoute(actor_, routes.back().first, routes.back().second).empty()) {
            return {};  // another's lock: nothing of the block is sent
        }
    }
    // The lines are sent in order, each once the device took the one before (the device runs
    // them one at a time); the client hears how it ended once all have.
    auto waiting = std::make_shared<std::size_t>(routes.size());
    auto stamped = std::make_shared<Stamped>();
    Watch watch;
    for (const auto& [output, input] : routes) {
        watch.emplace_back(Item::Route, output - 1);
    }
    *stamped = Stamp(watch);
    std::weak_ptr<RouterSession*> self = self_;
    for (const auto& [output, input] : routes) {
        site_.Route(actor_, output, input, [self, waiting, stamped](bool) {
            const auto session = self.lock();
            if (--*waiting != 0 || !session || *session == nullptr) {
                return;
            }
            RouterSession& me = **session;
            me.Refresh(me.site_.Snapshot());
            me.SendUncovered(*stamped);
        });
    }
    return {true, {}, {}};
}

RouterSession::Answer RouterSession::SetLocks(const std::vector<std::string>& lines) {
    const RouterSnapshot now = site_.Snapshot();
    std::vector<std::pair<int, char>> changes;  // 0-based output, O U F
    for (const std::string& line : lines) {
        const auto indexed = IndexedLine(line);
        if (!indexed || indexed->first >= kSitePorts || indexed->second.size() != 1) {
            return {};
        }
        const char state = indexed->second.front();
        const std::string& owner = now.lockOwners[static_cast<std::size_t>(indexed->first)];
        const bool mineOrFree = owner.empty() || owner == actor_.user;
        if ((state != 'O' && state != 'U' && state != 'F') || (state != 'F' && !mineOrFree) ||
            (state == 'F' && !forcing_.admin)) {
            return {};
        }
        changes.emplace_back(indexed->first, state);
    }
    Watch watch;
    for (const auto& [index, state] : changes) {
        const int output = index + 1;
        const std::string error = state == 'O'   ? site_.Lock(actor_, output)
                                  : state == 'U' ? site_.Unlock(actor_, output)
                                                 : site_.Unlock(forcing_, output);
        if (!error.empty()) {
            return {};
        }
        watch.emplace_back(Item::Lock, index);
    }
    return {true, {}, std::move(watch)};
}

void RouterSession::End() {
    if (ended_) {
        return;
    }
    ended_ = true;
    const RouterSnapshot now = site_.Snapshot();
    for (int k = 0; k < kSitePorts; ++k) {
        if (now.lockOwners[static_cast<std::size_t>(k)] == actor_.user) {
            site_.Unlock(actor_, k + 1);
        }
    }
}
