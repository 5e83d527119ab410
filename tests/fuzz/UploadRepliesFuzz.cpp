// Any byte stream from the device through the reply path into the system page's firmware upload:
// device checks that start it, line requests of every kind, other replies between them, and a
// byte 0xff for each second of the upload clock. Every text sent is a request frame or a line of
// the file, and the progress bar stays within its range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "common/firmware/TestFirmware.h"
#include "common/protocol/FrameParser.h"
#include "control/main/DeviceState.h"
#include "control/main/LinkState.h"
#include "control/main/ReplyDispatcher.h"
#include "control/system/UploadTransfer.h"
#include "control/system/UploadView.h"
#include "tests/control/main/RecordingPages.h"
#include "tests/support/FakeMessageBoxes.h"
#include "tests/support/FakeTimers.h"
#include "tests/support/TempDir.h"

namespace {

constexpr std::uint8_t kSecondPasses = 0xff;

struct Sender : IFrameSender {
    bool SendFrame(const std::string& text) override {
        sent.push_back(text);
        return true;
    }
    std::vector<std::string> sent;
};

struct View : IUploadView {
    std::string UploadPath() const override { return path; }
    void SetUploadPath(const std::string& p) override { path = p; }
    void AppendUploadLog(const std::string&) override {}
    void ClearUploadLog() override {}
    void SetProgressRange(int max) override { maximum = max; }
    void ShowProgress(const std::string&, int shown) override { position = shown; }
    std::string path;
    int maximum = 1;
    int position = 0;
};

// The system page as the dispatcher reaches it: device checks and line requests go to the upload.
struct SystemOps : ISystemPageOps {
    explicit SystemOps(UploadTransfer& u) : upload(u) {}
    void SetDebugState(int) override {}
    void StartUpload() override { upload.StartUpload(); }
    void HandleUploadRequest(int kind) override { upload.HandleUploadRequest(kind); }
    UploadTransfer& upload;
};

struct Fixture {
    TempDir dir;
    std::string firmware = MakeTestFirmware(40);
    std::string file = dir.Write("fw.hex", firmware);
    std::set<std::string> lines;

    Fixture() {
        std::size_t start = 0;
        while (start < firmware.size()) {
            const std::size_t end = firmware.find('\n', start);
            lines.insert(firmware.substr(start, end + 1 - start));
            start = end + 1;
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Fixture fixture;
    DeviceState device;
    LinkState links;
    links.serialOpen = 1;
    Sender sender;
    FakeMessageBoxes boxes;
    FakeTimerHost timers;
    View view;
    view.path = fixture.file;
    UploadTransfer upload{device, sender, boxes, timers, view};
    RecordingPages pages;
    SystemOps system{upload};
    const MainDialogPages all{pages.routing, pages.edid, pages.ipConfig, pages.netConnect, system};
    ReplyDispatcher dispatcher{device, links, pages.dialog, pages.dialog, all};
    FrameParser parser{[&](const ReplyBuffer& b) { dispatcher.DispatchReply(b); }};
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == kSecondPasses) {
            upload.OnClockTick();
        } else {
            parser.FeedChar(data[i]);
        }
        pages.calls.clear();
    }
    for (const std::string& text : sender.sent) {
        const bool frame = text.size() >= 2 && text.front() == '@' && text.back() == '#';
        if (!frame && fixture.lines.count(text) == 0) {
            std::abort();
        }
    }
    if (view.position < 0 || view.position > view.maximum) {
        std::abort();
    }
    return 0;
}
