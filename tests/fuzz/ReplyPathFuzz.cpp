// Any byte stream through the reply path: either the main dialog's network receive path (parser,
// dispatcher, name display, handshake refusal, send helper) or the parser and dispatcher alone
// with the serial link seemingly open. Nothing may be stored outside its buffer, every decoded
// entry must be a byte, and the parser must never rest in Complete.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/protocol/FrameParser.h"
#include "common/serial/CSerialLink.h"
#include "control/main/CMainDlg.h"
#include "control/main/ReplyDispatcher.h"
#include "tests/control/main/FakeMainView.h"
#include "tests/control/main/RecordingPages.h"
#include "tests/support/FakeMessageBoxes.h"
#include "tests/support/FakePortChoiceView.h"
#include "tests/support/ManualUiThread.h"

namespace {

void CheckBytes(const ReplyBuffer& b) {
    for (const int v : b) {
        if (v < 0 || v > 0xFF) {
            std::abort();
        }
    }
}

void ThroughDispatcher(const std::uint8_t* data, std::size_t size) {
    DeviceState device;
    LinkState links;
    links.serialOpen = 1;
    RecordingPages pages;
    ReplyDispatcher dispatcher{device, links, pages.dialog, pages.dialog, pages.Pages()};
    FrameParser parser{[&](const ReplyBuffer& b) {
        CheckBytes(b);
        dispatcher.DispatchReply(b);
        pages.calls.clear();
    }};
    for (std::size_t i = 0; i < size; ++i) {
        parser.FeedChar(data[i]);
        if (parser.CurrentState() == FrameParser::State::Complete) {
            std::abort();
        }
    }
}

void ThroughMainDialog(const std::uint8_t* data, std::size_t size) {
    ManualUiThread ui;
    CSerialLink serial{ui};
    FakeMessageBoxes boxes;
    FakeMainView view;
    FakePortChoiceView portView;
    RecordingPages pages;
    CMainDlg dlg{serial, ui, boxes, view, portView};
    dlg.AttachPages(pages.Pages());
    dlg.Links().networkOn = 1;
    // Split into datagrams at every newline, as separate receive notifications.
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    std::size_t start = 0;
    while (start <= all.size()) {
        const std::size_t end = std::min(all.find('\n', start), all.size());
        dlg.FeedNetworkText(all.substr(start, end - start));
        start = end + 1;
    }
    ui.RunPending();  // boxes the replies left for after the receive path
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    if ((data[0] & 1) != 0) {
        ThroughDispatcher(data + 1, size - 1);
    } else {
        ThroughMainDialog(data + 1, size - 1);
    }
    return 0;
}
