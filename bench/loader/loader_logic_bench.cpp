// Cost of the loader's own work, without the serial line: loading the largest firmware file and
// answering every line request of a full transfer. Prints figures against the time one line
// takes on a 115200-baud line.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/firmware/TestFirmware.h"
#include "loader/protocol/CLoaderProtocol.h"

namespace {

// Stands in for the serial line: it reports itself open and adds up text sizes without storing or
// sending anything, so no device wait enters the timings.
class CountingLink : public ILoaderLink {
public:
    bool IsOpen() const override { return true; }
    void SendText(std::string_view text) override { bytes += text.size(); }
    std::size_t bytes = 0;
};
class NullLog : public ILoaderLog {
public:
    void AppendLog(const std::string&) override {}
    void ClearLog() override {}
};
class NullDisplay : public ILoaderDisplay {
public:
    void ShowModelName(const std::string&) override {}
    void ShowProgress(const std::string&, int) override {}
    void SetProgressRange(int, int) override {}
};
class NullTimers : public ITimerHost {
public:
    // No timer ever fires in this program, so the loader advances only through the calls main
    // makes.
    void StartTimer(int, int) override {}
    void StopTimer(int) override {}
};
class NullBoxes : public IMessageBoxes {
public:
    void ShowMessage(const std::string&, const std::string&) override {}
    // Both yes/no questions are answered at once with yes, so no prompt can hold up a timed loop.
    bool AskYesNo(const std::string&) override { return true; }
    bool AskYesNoDefaultNo(const std::string&) override { return true; }
    void ShowErrorBox(const std::string&, const std::string&) override {}
    std::optional<std::string> ChooseFileToOpen(const FileOpenRequest&) override { return {}; }
    std::optional<std::string> ChooseFileToSave(const FileOpenRequest&) override { return {}; }
};

// Hands over a NUL-terminated frame one character at a time on the calling thread, so the parser's
// cost per character is part of the measured time.
void Feed(CLoaderProtocol& loader, const char* frame) {
    for (const char* p = frame; *p != '\0'; ++p) {
        loader.FeedChar(*p);
    }
}

}  // namespace

int main() {
    using Clock = std::chrono::steady_clock;
    const auto path = std::filesystem::temp_directory_path() / "loader_logic_bench.hex";
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before StartUpdate is given its path.
    std::ofstream(path, std::ios::binary) << MakeTestFirmware(16382);

    CountingLink link;
    NullLog log;
    NullDisplay display;
    NullTimers timers;
    NullBoxes boxes;
    // The stubs are declared before the loader and so outlive it.
    CLoaderProtocol loader(link, log, display, timers, boxes);
    loader.Connect([] {});
    Feed(loader, "@ 95 03 00 #");

    constexpr int kRounds = 20;
    const auto loadStart = Clock::now();
    // Every round loads the same file into the same loader; the mean therefore includes reading
    // the file, and the last load is the one the requests below work on.
    for (int i = 0; i < kRounds; ++i) {
        loader.StartUpdate(path.string());
    }
    const double loadMs =
        std::chrono::duration<double, std::milli>(Clock::now() - loadStart).count() / kRounds;

    const std::uint32_t lines = loader.Image().LineCount();
    const auto sendStart = Clock::now();
    // The bound is inclusive, giving one request more than LineCount, which is why the mean
    // divides by lines + 1.
    for (std::uint32_t n = 0; n <= lines; ++n) {
        Feed(loader, "@ 94 02 00 00 #");  // the request frame goes through the parser too
    }
    const double perLineUs =
        std::chrono::duration<double, std::micro>(Clock::now() - sendStart).count() / (lines + 1);
    // 44 characters of 10 bits each, plus the 15-character request coming back.
    const double lineTimeUs = 44 * 10 * 1e6 / 115200;
    std::printf("load of %u lines: %.2f ms\n", lines, loadMs);
    std::printf("per line request (parse + send + progress): %.3f us\n", perLineUs);
    // 440 bits at 115200 baud take about 3819 us, so 3.8 us of work per line would print as
    // roughly 0.1 %.
    std::printf("one line on a 115200-baud line: %.0f us; loader share: %.4f %%\n", lineTimeUs,
                100.0 * perLineUs / lineTimeUs);
    // The counter is never reset, so the total also holds whatever was sent while connecting and
    // during the 20 loads.
    std::printf("bytes handed to the link: %zu\n", link.bytes);
    std::filesystem::remove(path);
    return 0;
}
