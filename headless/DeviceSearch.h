#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The network page's broadcast search, without a window: the page's own logic opens its socket
// on the local address (the page's choice, or the one given), broadcasts the name request and
// collects the answers for `waitMs`. Runs the event loop meanwhile.
struct SearchAnswer {
    int number = 0;  // 1, 2, ... in order of arrival, as the page numbers them
    std::uint32_t address = 0;
    std::string name;  // UTF-8
};

struct SearchOutcome {
    bool ok = false;
    std::string error;  // why the socket could not be opened
    std::uint32_t localAddress = 0;
    std::vector<SearchAnswer> devices;
    std::vector<std::string> messages;  // the page's boxes, such as the device limit
};

SearchOutcome SearchDevices(std::optional<std::uint32_t> localAddress, int waitMs);
