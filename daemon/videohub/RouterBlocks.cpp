#include "daemon/videohub/RouterBlocks.h"

#include <charconv>

namespace {

constexpr std::size_t kMaxIndexDigits = 3;

}  // namespace

RouterBlockReader::Fed RouterBlockReader::Feed(std::string_view bytes) {
    Fed fed;
    fed.overflow = overflow_;
    while (!overflow_ && !bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        const std::string_view piece = bytes.substr(0, end);
        if (line_.size() + piece.size() > kMaxRouterLineBytes) {
            overflow_ = true;
            break;
        }
        line_.append(piece);
        if (end == std::string_view::npos) {
            break;
        }
        bytes.remove_prefix(end + 1);
        EndLine(fed);
    }
    fed.overflow = overflow_;
    return fed;
}

void RouterBlockReader::EndLine(Fed& fed) {
    if (!line_.empty() && line_.back() == '\r') {
        line_.pop_back();
    }
    std::string line = std::move(line_);
    line_.clear();
    // A line of blanks alone ends a block as an empty one does: it can be no header or item.
    if (line.find_first_not_of(" \t") == std::string::npos) {
        if (block_) {
            fed.blocks.push_back(std::move(*block_));
            block_.reset();
        }
        return;
    }
    if (!block_) {
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) {
            line.pop_back();
        }
        block_ = RouterBlock{std::move(line), {}};
        return;
    }
    if (block_->lines.size() >= kMaxRouterBlockLines) {
        overflow_ = true;
        return;
    }
    block_->lines.push_back(std::move(line));
}

std::optional<std::string_view> HeaderName(std::string_view header) {
    if (header.size() < 2 || header.back() != ':') {
        return std::nullopt;
    }
    return header.substr(0, header.size() - 1);
}

std::string RouterBlockText(std::string_view name, const std::vector<std::string>& lines) {
    std::string text(name);
    text += ":\n";
    for (const std::string& line : lines) {
        text += line;
        text += '\n';
    }
    text += '\n';
    return text;
}

std::optional<int> PortNumber(std::string_view text) {
    if (text.empty() || text.size() > kMaxIndexDigits) {
        return std::nullopt;
    }
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || text.front() == '-' ||
        text.front() == '+') {
        return std::nullopt;
    }
    return value;
}

std::optional<std::pair<int, std::string_view>> IndexedLine(std::string_view line) {
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos) {
        return std::nullopt;
    }
    const std::optional<int> index = PortNumber(line.substr(0, space));
    if (!index) {
        return std::nullopt;
    }
    return std::pair{*index, line.substr(space + 1)};
}
