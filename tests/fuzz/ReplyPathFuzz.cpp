// Any byte stream through the frame parser and the reply dispatcher: nothing is stored outside
// its buffer or the device-state mirror, every decoded entry is a byte, and the parser never
// rests in Complete.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "common/protocol/FrameParser.h"
#include "control/main/ReplyDispatcher.h"
#include "tests/control/main/RecordingPages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    DeviceState device;
    LinkState links;
    RecordingPages pages;
    ReplyDispatcher dispatcher{device, links, pages.dialog, pages.dialog, pages.Pages()};
    FrameParser parser{[&](const ReplyBuffer& b) {
        for (const int v : b) {
            if (v < 0 || v > 0xFF) {
                std::abort();
            }
        }
        dispatcher.DispatchReply(b);
        pages.calls.clear();
    }};
    // The first byte picks the link the replies seem to come over (it changes 0x09's effect).
    if (size > 0) {
        links.serialOpen = data[0] & 1;
        ++data;
        --size;
    }
    for (std::size_t i = 0; i < size; ++i) {
        parser.FeedChar(data[i]);
        if (parser.CurrentState() == FrameParser::State::Complete) {
            std::abort();
        }
    }
    return 0;
}
