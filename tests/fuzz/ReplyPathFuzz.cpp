// Any byte stream through the reply path: either the main dialog's network receive path (parser,
// dispatcher, name display, handshake refusal, send helper) or the parser and dispatcher alone
// with the serial link seemingly open. Nothing may be stored outside its buffer, every decoded
// entry must be a byte, and the parser must never rest in Complete.
//
// The serial link, the fakes and the recording pages are made once for the whole run; each input
// gets a fresh dialog or dispatcher and a fresh device mirror, so that it replays on its own.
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

struct Fixture {
    ManualUiThread ui;
    CSerialLink serial{ui};
    FakeMessageBoxes boxes;
    FakeMainView view;
    FakePortChoiceView portView;
    RecordingPages pages;

    void Forget() {
        pages.calls.clear();
        boxes.shown.clear();
        boxes.details.clear();
    }
};

Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

// The check itself is left out of the coverage: its 500 comparisons a frame would otherwise be
// traced like the code under test.
__attribute__((no_sanitize("coverage"))) void CheckBytes(const ReplyBuffer& b) {
    unsigned bits = 0;
    for (const int v : b) {
        bits |= static_cast<unsigned>(v);
    }
    if (bits > 0xFFU) {
        std::abort();
    }
}

void ThroughDispatcher(Fixture& f, const std::uint8_t* data, std::size_t size) {
    DeviceState device;
    LinkState links;
    links.serialOpen = 1;
    ReplyDispatcher dispatcher{device, links, f.pages.dialog, f.pages.dialog, f.pages.Pages()};
    FrameParser parser{[&](const ReplyBuffer& b) {
        CheckBytes(b);
        dispatcher.DispatchReply(b);
        f.pages.calls.clear();
    }};
    for (std::size_t i = 0; i < size; ++i) {
        parser.FeedChar(data[i]);
        if (parser.CurrentState() == FrameParser::State::Complete) {
            std::abort();
        }
    }
}

void ThroughMainDialog(Fixture& f, const std::uint8_t* data, std::size_t size) {
    CMainDlg dlg{f.serial, f.ui, f.boxes, f.view, f.portView};
    dlg.AttachPages(f.pages.Pages());
    dlg.Links().networkOn = 1;
    // Split into datagrams at every newline, as separate receive notifications.
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    std::size_t start = 0;
    while (start <= all.size()) {
        const std::size_t end = std::min(all.find('\n', start), all.size());
        dlg.FeedNetworkText(all.substr(start, end - start));
        start = end + 1;
    }
    f.ui.RunPending();  // boxes the replies left for after the receive path
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    Fixture& f = Shared();
    if ((data[0] & 1) != 0) {
        ThroughDispatcher(f, data + 1, size - 1);
    } else {
        ThroughMainDialog(f, data + 1, size - 1);
    }
    f.Forget();
    return 0;
}
