// Any byte stream from the device to Bootfeed while a transfer runs: model answers, challenges,
// line requests of every kind and number, and a byte 0xff for each second that passes (watchdog
// and model poll). Every text handed to the link is a request frame, a line of the file or
// nothing, and the progress position never falls below the bar's range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/firmware/HexRecord.h"
#include "common/firmware/TestFirmware.h"
#include "loader/protocol/CLoaderProtocol.h"
#include "tests/support/FakeMessageBoxes.h"
#include "tests/support/FakeTimers.h"
#include "tests/support/TempDir.h"

namespace {

constexpr std::uint8_t kSecondPasses = 0xff;

struct Link : ILoaderLink {
    bool IsOpen() const override { return open; }
    void SendText(std::string_view text) override { sent.emplace_back(text); }
    bool open = false;
    std::vector<std::string> sent;
};

struct Log : ILoaderLog {
    void AppendLog(const std::string&) override {}
    void ClearLog() override {}
};

struct Display : ILoaderDisplay {
    void ShowModelName(const std::string&) override {}
    void ShowProgress(const std::string&, int shown) override { position = shown; }
    void SetProgressRange(int lower, int upper) override {
        low = lower;
        high = upper;
    }
    int position = 0;
    int low = 0;
    int high = 0;
};

// The firmware file and its lines as they may go out (as stored, or retyped as a filler), made
// once for the whole run.
struct Fixture {
    TempDir dir;
    std::string file = dir.Write("fw.hex", MakeTestFirmware(40));
    std::set<std::string, std::less<>> lines;

    Fixture() {
        const std::string text = MakeTestFirmware(40);
        std::size_t start = 0;
        while (start < text.size()) {
            const std::size_t end = text.find('\n', start);
            const std::string line = text.substr(start, end + 1 - start);
            lines.insert(line);
            lines.insert(RetypeFillerRecord(line));
            start = end + 1;
        }
    }
};

bool IsFrame(std::string_view text) {
    return text.size() >= 2 && text.front() == '@' && text.back() == '#';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One loader for the whole run: its line table is a large block, and a fresh one per input
    // would cost more than the input itself. Each input starts a new transfer of the same file
    // on a device identified again.
    static const Fixture fixture;
    static Link link;
    static Log log;
    static Display display;
    static FakeTimerHost timers;
    static FakeMessageBoxes boxes;
    static CLoaderProtocol loader{link, log, display, timers, boxes};
    if (!link.open) {
        timers.SetClient(&loader);
        loader.Connect([&] { link.open = !link.open; });
    }
    loader.StopUpdate();
    for (const char ch : std::string_view("@ 95 02 00 #")) {
        loader.FeedChar(static_cast<unsigned char>(ch));
    }
    loader.StartUpdate(fixture.file);
    link.sent.clear();
    boxes.shown.clear();
    boxes.details.clear();
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == kSecondPasses) {
            timers.Advance(1000);
        } else {
            loader.FeedChar(data[i]);
        }
    }
    for (const std::string& text : link.sent) {
        // An empty text is the line past the table's end, which puts nothing on the wire.
        if (!text.empty() && !IsFrame(text) && fixture.lines.count(text) == 0) {
            std::abort();
        }
    }
    // The position follows the line the device asked for, past the end too ("Send File over
    // Line!"): the windows clamp it into the bar; below the range it never goes.
    if (display.high > display.low && display.position < display.low) {
        std::abort();
    }
    return 0;
}
