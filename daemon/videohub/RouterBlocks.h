#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The blocks of the open router protocol, as plain text: a header line ("VIDEO OUTPUT ROUTING:"),
// its lines, and an empty line that ends it. Lines end with a line feed; a carriage return before
// it is taken off. No toolkit: the session and its tests, and the fuzz target, use it alone.

// One block as a client sent it: its first line as the header (without the line end, trailing
// blanks taken off), then its lines as they came.
struct RouterBlock {
    std::string header;
    std::vector<std::string> lines;
    bool operator==(const RouterBlock&) const = default;
};

// What one client may hold unfinished: a line of a few kilobytes is no label, and a block of more
// lines than any port list has is no request. A client past either is closed.
inline constexpr std::size_t kMaxRouterLineBytes = 4096;
inline constexpr std::size_t kMaxRouterBlockLines = 256;

// Cuts what a client sends into blocks, across reads of any size. Empty lines (or lines of blanks)
// between blocks are skipped. What it keeps between reads is one unfinished line and one
// unfinished block, each bounded: past a bound it refuses everything from then on.
class RouterBlockReader {
public:
    struct Fed {
        std::vector<RouterBlock> blocks;  // the blocks these bytes completed, in order
        bool overflow = false;            // a bound was passed: close the connection
    };
    Fed Feed(std::string_view bytes);

private:
    void EndLine(Fed& fed);

    std::string line_;
    std::optional<RouterBlock> block_;
    bool overflow_ = false;
};

// A header as the protocol writes it, "VIDEO OUTPUT ROUTING:"; the session's table of requests
// compares headers without the colon.
std::optional<std::string_view> HeaderName(std::string_view header);

// A block's text as the server sends it: "NAME:", its lines, an empty line.
std::string RouterBlockText(std::string_view name, const std::vector<std::string>& lines);
inline constexpr std::string_view kRouterAck = "ACK\n\n";
inline constexpr std::string_view kRouterNak = "NAK\n\n";

// "INDEX REST": a 0-based index of at most three digits, one space, then the rest (which may be
// empty, or hold more spaces, as a label does). None for anything else.
std::optional<std::pair<int, std::string_view>> IndexedLine(std::string_view line);
// A 0-based number of at most three digits and nothing else.
std::optional<int> PortNumber(std::string_view text);
