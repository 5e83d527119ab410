/*
 * Runs a CLoaderProtocol through conversations with a firmware loader and checks what it sends,
 * logs and shows. Characters go in through FeedChar as whole "@ ... #" frames and the timers tick
 * only when a test advances the fake host, so each test is a fixed order of replies, requests and
 * seconds. The fixture's helpers build on each other: connect, identify a model, start a transfer,
 * then ask for lines. The fakes record the results, which are compared as exact strings.
 */
#include "loader/protocol/CLoaderProtocol.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/firmware/HexRecord.h"
#include "common/firmware/SlgForm.h"
#include "common/firmware/TestFirmware.h"
#include "common/protocol/Handshake.h"
#include "tests/support/FakeMessageBoxes.h"
#include "tests/support/FakeTimers.h"
#include "tests/support/TempDir.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Records a text even while closed, so an empty `sent` on a closed link shows that the loader
// itself held the text back.
class FakeLink : public ILoaderLink {
public:
    bool IsOpen() const override { return open; }
    void SendText(std::string_view text) override { sent.emplace_back(text); }
    bool open = false;
    std::vector<std::string> sent;
};

// The log as the operator sees it: emptying it drops the earlier lines.
class FakeLog : public ILoaderLog {
public:
    void AppendLog(const std::string& text) override { lines.push_back(text); }
    void ClearLog() override {
        lines.clear();
        ++clears;
    }
    std::vector<std::string> lines;
    int clears = 0;
};

class FakeDisplay : public ILoaderDisplay {
public:
    void ShowModelName(const std::string& name) override { modelNames.push_back(name); }
    void ShowProgress(const std::string& percentText, int position) override {
        percentTexts.push_back(percentText);
        this->position = position;
    }
    void SetProgressRange(int lower, int upper) override { range = {lower, upper}; }
    void ShowTransferFigures(const std::string& text) override { figures = text; }
    std::string figures;
    std::vector<std::string> modelNames;
    std::vector<std::string> percentTexts;
    int position = -1;
    std::pair<int, int> range{-1, -1};
};

std::string Hex2(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02x", value & 0xFFU);
    return text;
}

class LoaderProtocolTest : public ::testing::Test {
protected:
    LoaderProtocolTest() { timers.SetClient(&loader); }

    void Feed(const std::string& text) {
        for (const char ch : text) {
            loader.FeedChar(static_cast<unsigned char>(ch));
        }
    }
    void ConnectOpen() {
        // The callback flips the link, so the first call connects and the next one disconnects.
        loader.Connect([this] { link.open = !link.open; });
    }
    void IdentifyModel(int code, int fillerFlag = 0) {
        Feed("@ 95 " + Hex2(code) + " " + Hex2(fillerFlag) + " #");
    }
    // RequestLine(5, 0x0123) feeds "@ 94 05 01 23 #", high byte first. In these tests kind 1
    // repeats the last line, 2 asks for the next one, 3 ends the transfer and 5 asks for a line by
    // its number.
    void RequestLine(int kind, unsigned line = 0) {
        Feed("@ 94 " + Hex2(kind) + " " + Hex2(line >> 8) + " " + Hex2(line) + " #");
    }
    // Connected, model QAV20 (limit 6960), `fileText` loaded and the transfer started.
    void StartWith(const std::string& fileText, int fillerFlag = 0) {
        ConnectOpen();
        IdentifyModel(2, fillerFlag);
        loader.StartUpdate(dir.Write("fw", fileText));
        // A fatal assertion returns only from this helper; the test that called it goes on.
        ASSERT_TRUE(loader.Transfer().running);
        // Drops the model query and the start request, so `sent` then holds only answers to line
        // requests. The log is kept, so later expectations begin with "Start update FW...".
        link.sent.clear();
        display.percentTexts.clear();
    }

    TempDir dir;
    FakeLink link;
    FakeLog log;
    FakeDisplay display;
    FakeTimerHost timers;
    FakeMessageBoxes boxes;
    // Has to stay below the fakes: it is built from references to them, and fields are constructed
    // in the order of declaration.
    CLoaderProtocol loader{link, log, display, timers, boxes};
};

// --- model identification ---

TEST_F(LoaderProtocolTest, Connect_ShowsNullStartsPollingAndQueriesAtOnce) {
    ConnectOpen();
    EXPECT_THAT(display.modelNames, ElementsAre("Null"));
    EXPECT_EQ(timers.PeriodOf(CLoaderProtocol::kModelPollTimer), 1000);
    EXPECT_THAT(link.sent, ElementsAre("@W 95 #"));

    IdentifyModel(1);
    EXPECT_THAT(display.modelNames, ElementsAre("Null", "QAV10"));
    EXPECT_EQ(loader.Model().lineLimit, 2870u);

    ConnectOpen();  // disconnect
    EXPECT_FALSE(timers.IsRunning(CLoaderProtocol::kModelPollTimer));
    EXPECT_EQ(loader.Model().modelName, "Null");
    EXPECT_EQ(loader.Model().lineLimit, 2870u);  // the limit stays until the poll gives up
}

TEST_F(LoaderProtocolTest, SilentDevice_ModelDroppedOnThirdTickAfterLastReply) {
    ConnectOpen();
    IdentifyModel(3);
    // Two ticks without a reply keep model 3; the third drops it and sets the line limit to 1.
    timers.Advance(2000);
    EXPECT_EQ(loader.Model().modelCode, 3);
    timers.Advance(1000);
    EXPECT_EQ(loader.Model().modelCode, 0);
    EXPECT_EQ(loader.Model().lineLimit, 1u);
    EXPECT_EQ(display.modelNames.back(), "Null");
    const auto shown = display.modelNames.size();
    timers.Advance(5000);
    EXPECT_EQ(display.modelNames.size(), shown);  // given up: nothing more until a reply
    // One query from Connect and one for each of the 2 + 1 + 5 ticks.
    EXPECT_EQ(link.sent.size(), 1u + 8u);         // but the query goes on every tick
}

TEST_F(LoaderProtocolTest, RepeatedModelReply_KeepsNameButResetsPollAndSetsFillerFlag) {
    ConnectOpen();
    IdentifyModel(2, 0);
    // Two silent ticks here and two more below make four; if the second reply did not reset the
    // count, the model would be dropped on the third.
    timers.Advance(2000);
    IdentifyModel(2, 1);
    EXPECT_THAT(display.modelNames, ElementsAre("Null", "QAV20"));
    EXPECT_TRUE(loader.Model().rawFillers);
    timers.Advance(2000);
    EXPECT_EQ(loader.Model().modelCode, 2);  // the count started again
}

TEST_F(LoaderProtocolTest, UnknownModel_ShowsInvalidAndUpdateChecksDeviceWithoutReading) {
    ConnectOpen();
    IdentifyModel(7);
    EXPECT_EQ(display.modelNames.back(), "Invalid");
    EXPECT_EQ(loader.Model().lineLimit, 1u);
    log.lines = {"earlier"};
    loader.StartUpdate(dir.Write("fw.hex", MakeTestFirmware(5)));
    EXPECT_THAT(log.lines, ElementsAre("earlier", "Check Device Fail!"));
    EXPECT_EQ(log.clears, 0);
    EXPECT_EQ(loader.Image().LineCount(), 1u);  // not read
}

// --- handshake ---

TEST_F(LoaderProtocolTest, Challenge_AnsweredFromItsOwnBytes_OtherSubCodeIgnored) {
    ConnectOpen();
    link.sent.clear();
    // The second challenge holds 0, 0xff and 0x80, so the ends of the byte range and a set top bit
    // are covered too.
    for (const HandshakeBytes challenge :
         {HandshakeBytes{0x11, 0x22, 0x33, 0x44, 0x55}, HandshakeBytes{0, 0xff, 1, 0x80, 7}}) {
        std::string frame = "@ 90 01";
        for (const auto b : challenge) {
            frame += " " + Hex2(b);
        }
        Feed(frame + " #");
        std::string expected = "@W 9001 ";
        for (const auto b : HandshakeAnswer(challenge)) {
            expected += Hex2(b);
        }
        ASSERT_FALSE(link.sent.empty());
        EXPECT_EQ(link.sent.back(), expected + " #");
        // 8 characters of "@W 9001 ", ten hex digits for five bytes, and 2 for " #".
        EXPECT_EQ(link.sent.back().size(), 20u);
    }
    Feed("@ 90 02 11 22 33 44 55 #");
    EXPECT_EQ(link.sent.size(), 2u);
}

// Nothing connects here, so the link is closed from the start: the handshake answer and the
// restart each bring up one box in place of a text.
TEST_F(LoaderProtocolTest, ClosedLink_BoxReplacesEverySend) {
    Feed("@ 90 01 11 22 33 44 55 #");
    loader.Restart();
    EXPECT_THAT(link.sent, IsEmpty());
    EXPECT_THAT(boxes.shown, ElementsAre("Device is disconnected!", "Device is disconnected!"));
    EXPECT_THAT(log.lines, IsEmpty());  // no "Restart system!" for a restart not sent
}

TEST_F(LoaderProtocolTest, Restart_SendsRequestAndLogs) {
    ConnectOpen();
    loader.Restart();
    EXPECT_EQ(link.sent.back(), "@ W 96 #");
    EXPECT_THAT(log.lines, ElementsAre("Restart system!"));
}

// --- transfer start ---

TEST_F(LoaderProtocolTest, StartUpdate_EmptiesLogSendsStartAndSwitchesTimers) {
    ConnectOpen();
    IdentifyModel(1);
    log.lines = {"earlier"};
    // 2870 lines are exactly the limit of QAV10 and are accepted. The start request carries the
    // count in hex, and 2870 is 0x0b36.
    loader.StartUpdate(dir.Write("fw.hex", MakeTestFirmware(2870)));
    EXPECT_EQ(link.sent.back(), "@ W 94  00 0b36 #");
    EXPECT_THAT(log.lines, ElementsAre("Start update FW..."));
    EXPECT_EQ(display.range, std::make_pair(0, 2870));
    EXPECT_EQ(display.percentTexts.back(), "0% Line:1");
    EXPECT_FALSE(timers.IsRunning(CLoaderProtocol::kModelPollTimer));
    EXPECT_EQ(timers.PeriodOf(CLoaderProtocol::kWatchdogTimer), 1000);
}

struct RefusedCase {
    const char* name;
    std::string fileText;  // empty: no such file
    // The whole log expected afterwards: "earlier" survives in it when the refusal comes before
    // the log is emptied.
    std::vector<std::string> log;
};

class StartUpdateRefused : public LoaderProtocolTest,
                           public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(StartUpdateRefused, LogsStatusAndSendsNothing) {
    ConnectOpen();
    IdentifyModel(1);
    link.sent.clear();
    log.lines = {"earlier"};
    const auto& param = GetParam();
    loader.StartUpdate(param.fileText.empty() ? dir.Path("missing.hex")
                                              : dir.Write("fw.hex", param.fileText));
    EXPECT_EQ(log.lines, param.log);
    EXPECT_THAT(link.sent, IsEmpty());
    EXPECT_FALSE(loader.Transfer().running);
    EXPECT_TRUE(timers.IsRunning(CLoaderProtocol::kModelPollTimer));
}

// 2871 is one line over the QAV10 limit of 2870. "x\n" is a single line, well inside the limit, so
// it is refused for its contents.
INSTANTIATE_TEST_SUITE_P(
    Statuses, StartUpdateRefused,
    ::testing::Values(RefusedCase{"Missing", "", {"earlier", "Load FW Fail!"}},
                      RefusedCase{"OverModelLimit", MakeTestFirmware(2871), {"FW is not match!"}},
                      RefusedCase{"AtModelLimit_ButNotFirmware", "x\n", {"File is not FW Stype!"}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(LoaderProtocolTest, StartUpdateWithLinkClosed_BoxOnlyAndStaysIdle) {
    // The model reply is fed straight to the loader and is taken although the link is closed, so
    // the update gets past the device check and stops at the link.
    loader.Connect([] {});  // the port did not open
    IdentifyModel(1);
    loader.StartUpdate(dir.Write("fw.hex", MakeTestFirmware(5)));
    EXPECT_THAT(boxes.shown, ElementsAre("Device is disconnected!"));
    EXPECT_FALSE(loader.Transfer().running);
    EXPECT_FALSE(timers.IsRunning(CLoaderProtocol::kWatchdogTimer));
}

// A second "Update" whose file is refused must not leave the device asking for lines of that
// file: the running transfer ends.
TEST_F(LoaderProtocolTest, RefusedReloadDuringTransfer_EndsItAndSendsNoLineOfTheFile) {
    StartWith(MakeTestFirmware(5));
    RequestLine(2);
    // A single line, far below the limit of 6960, still gets the message of an oversized file. The
    // reload has emptied the log, so "Start update FW..." is gone.
    loader.StartUpdate(dir.Write("bad.hex", std::string(60, 'x') + "\n"));
    EXPECT_THAT(log.lines, ElementsAre("FW is not match!", "Update FW Fail!"));
    EXPECT_FALSE(loader.Transfer().running);
    EXPECT_FALSE(timers.IsRunning(CLoaderProtocol::kWatchdogTimer));
    EXPECT_TRUE(timers.IsRunning(CLoaderProtocol::kModelPollTimer));
    const auto sent = link.sent.size();
    RequestLine(2);
    RequestLine(5, 1);
    RequestLine(1);
    EXPECT_EQ(link.sent.size(), sent);
}

TEST_F(LoaderProtocolTest, UpdateDuringTransfer_StartsAgainFromLineZero) {
    StartWith(MakeTestFirmware(5));
    RequestLine(2);
    RequestLine(2);
    loader.StartUpdate(dir.Write("fw2.hex", MakeTestFirmware(7)));
    EXPECT_EQ(link.sent.back(), "@ W 94  00 0007 #");
    RequestLine(2);
    EXPECT_EQ(link.sent.back(), loader.Image().LineText(0));
}

// --- line requests ---

TEST_F(LoaderProtocolTest, LineRequestWhileIdle_OnlyNotesRequestedLine) {
    ConnectOpen();
    link.sent.clear();
    // High and low byte differ, so a swapped pair would show: 0x0123 would come out as 0x2301.
    RequestLine(5, 0x0123);
    EXPECT_EQ(loader.Transfer().requestedLine, 0x0123u);
    RequestLine(2, 0x0201);
    EXPECT_EQ(loader.Transfer().requestedLine, 0x0201u);
    EXPECT_THAT(link.sent, IsEmpty());
    EXPECT_THAT(log.lines, IsEmpty());
}

TEST_F(LoaderProtocolTest, SequentialRequests_SendEveryLineThenTrailingTextThenComplete) {
    // The text after the last line feed is sent as one more line, so four records and "tail" take
    // five requests.
    const std::string file = MakeTestFirmware(4) + "tail";
    StartWith(file);
    for (int i = 0; i < 5; ++i) {
        RequestLine(2);
    }
    ASSERT_EQ(link.sent.size(), 5u);
    EXPECT_EQ(link.sent[0] + link.sent[1] + link.sent[2] + link.sent[3] + link.sent[4], file);
    timers.Advance(3000);
    // Every request past the end repeats the log's two lines; the totals stand beside the
    // percentage.
    RequestLine(2);
    RequestLine(2);
    EXPECT_THAT(log.lines, ElementsAre("Start update FW...", "Send File Complate!", "Time:3 s",
                                       "Send File Complate!", "Time:3 s"));
    EXPECT_EQ(display.figures, "5 lines sent, 1.7 lines/s on average");
    // The percentage is not capped: five sent with a line count of four gives 5 * 100 / 4 = 125.
    EXPECT_EQ(display.percentTexts.back(), "125% Line:5");
    // Running out of lines does not end the transfer. Kind 3 from the device does, and it also
    // stops the watchdog and brings back the model poll.
    EXPECT_TRUE(loader.Transfer().running);
    timers.Advance(1000);
    RequestLine(3);
    EXPECT_THAT(log.lines,
                ElementsAre("Start update FW...", "Send File Complate!", "Time:3 s",
                            "Send File Complate!", "Time:3 s", "Time:4 s", "Update FW Compate!"));
    // 5 / 4 is exactly 1.25 and the expected text has 1.2, so a formatter that rounds halves up
    // would fail here.
    EXPECT_EQ(display.figures, "5 lines sent, 1.2 lines/s on average");
    EXPECT_FALSE(loader.Transfer().running);
    EXPECT_FALSE(timers.IsRunning(CLoaderProtocol::kWatchdogTimer));
    EXPECT_TRUE(timers.IsRunning(CLoaderProtocol::kModelPollTimer));
}

TEST_F(LoaderProtocolTest, ResendAndByNumber_SendStoredLinesAndOverLine) {
    StartWith(MakeTestFirmware(5));
    RequestLine(5, 3);
    RequestLine(1);
    EXPECT_THAT(link.sent, ElementsAre(loader.Image().LineText(3), loader.Image().LineText(3)));
    const std::string line3(loader.Image().LineText(3).substr(0, 43));
    EXPECT_THAT(log.lines, ElementsAre("Start update FW...", "R", line3));
    RequestLine(2);  // continues after the line asked for by number
    EXPECT_EQ(link.sent.back(), loader.Image().LineText(4));
    RequestLine(5, 5);  // equal to the line count: what followed the last line feed
    EXPECT_EQ(link.sent.back(), "");
    RequestLine(5, 6);
    EXPECT_THAT(log.lines,
                ElementsAre("Start update FW...", "R", line3, "Send File over Line!", "Time:0 s"));
    EXPECT_EQ(display.figures, "4 lines sent in under a second");
    EXPECT_EQ(link.sent.size(), 4u);
}

struct FillerCase {
    const char* name;
    bool slg;
    int fillerFlag;
    int kind;
    bool retyped;
};

class FillerLine : public LoaderProtocolTest, public ::testing::WithParamInterface<FillerCase> {};

TEST_P(FillerLine, RetypedOnlyForSlgByNumberWithoutRawFillers) {
    const auto& param = GetParam();
    std::string text = MakeTestFirmware(600);
    if (param.slg) {
        TempDir source;
        // The SLG text is derived from the same firmware. The byte source returns 0x42 on each
        // call, so the derived file does not vary between runs.
        LineTable hex;
        hex.Read(source.Write("in.hex", text));
        text = DeriveSlg(hex, [] { return std::uint8_t{0x42}; }).text;
    }
    StartWith(text, param.fillerFlag);
    for (const unsigned line : {100U, 200U, 500U}) {
        if (param.kind == 5) {
            RequestLine(5, line);
        } else {
            while (loader.Transfer().nextLine < line) {
                RequestLine(2);
            }
            RequestLine(2);
        }
        const std::string stored(loader.Image().LineText(line));
        EXPECT_EQ(link.sent.back(), param.retyped ? RetypeFillerRecord(stored) : stored);
        // Without this check the retyped case would also pass if RetypeFillerRecord returned its
        // input unchanged.
        EXPECT_EQ(link.sent.back() != stored, param.retyped);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FillerLine,
                         ::testing::Values(FillerCase{"SlgByNumber", true, 0, 5, true},
                                           FillerCase{"SlgByNumberRawFillers", true, 1, 5, false},
                                           FillerCase{"SlgSequential", true, 0, 2, false},
                                           FillerCase{"HexByNumber", false, 0, 5, false}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// --- progress ---

TEST_F(LoaderProtocolTest, Progress_ShowsLineSentByPreviousRequestWithTruncatedPercent) {
    StartWith(MakeTestFirmware(2870));
    RequestLine(5, 1300);
    // The display runs one request behind: asking for 1301 shows 1300, and 1300 * 100 / 2870 =
    // 45.3 is cut to 45. Below, 2869 gives 99.97, which rounding would turn into 100.
    RequestLine(5, 1301);
    EXPECT_EQ(display.percentTexts.back(), "45% Line:1300");
    EXPECT_EQ(display.position, 1300);
    RequestLine(5, 2869);
    RequestLine(2);
    EXPECT_EQ(display.percentTexts.back(), "99% Line:2869");
}

// --- watchdog ---

TEST_F(LoaderProtocolTest, Watchdog_FailsOnSixteenthSilentTick) {
    StartWith(MakeTestFirmware(5));
    timers.Advance(5000);
    RequestLine(2);  // a handled request restarts the count
    // Fifteen silent ticks after the request are still within the limit; the five before it no
    // longer count.
    timers.Advance(15000);
    EXPECT_TRUE(loader.Transfer().running);
    RequestLine(4);  // an unlisted kind does not
    timers.Advance(1000);
    EXPECT_FALSE(loader.Transfer().running);
    EXPECT_EQ(log.lines.back(), "Update FW Fail!");
    // The seconds cover the whole transfer, 5 + 15 + 1, and are not reset together with the
    // silence count.
    EXPECT_EQ(loader.Transfer().seconds, 21);
    EXPECT_FALSE(timers.IsRunning(CLoaderProtocol::kWatchdogTimer));
    EXPECT_TRUE(timers.IsRunning(CLoaderProtocol::kModelPollTimer));
}

TEST_F(LoaderProtocolTest, LinkClosedDuringTransfer_WatchdogStopsQuietlyAndTransferStaysRunning) {
    StartWith(MakeTestFirmware(5));
    timers.Advance(2000);
    link.open = false;
    // The third tick finds the link closed and stops the watchdog without counting itself, so the
    // seconds stay at 2 and no failure is logged.
    timers.Advance(1000);
    EXPECT_FALSE(timers.IsRunning(CLoaderProtocol::kWatchdogTimer));
    EXPECT_TRUE(loader.Transfer().running);
    EXPECT_EQ(loader.Transfer().seconds, 2);
    EXPECT_THAT(log.lines, ElementsAre("Start update FW..."));
    EXPECT_THAT(boxes.shown, IsEmpty());
}

TEST_F(LoaderProtocolTest, Figures_RateAndTimeLeft_ThenTheSilenceWithItsLimit_ClearedAtTheEnd) {
    StartWith(MakeTestFirmware(100));
    for (int second = 0; second < 2; ++second) {
        for (int i = 0; i < 10; ++i) {
            RequestLine(2);
        }
        timers.Advance(1000);
    }
    // Twenty of 100 lines in 2 s are 10 a second, and the 80 left take 8 s. Two more seconds
    // without a line halve the average to 5 and double the time left to 16 s.
    EXPECT_EQ(display.figures, "10 lines/s, 0:08 left");
    timers.Advance(2000);
    EXPECT_EQ(display.figures, "5 lines/s, 0:16 left") << "two silent seconds are no news";
    timers.Advance(1000);
    EXPECT_EQ(display.figures, "device silent for 3 s (fails at 16 s)");
    // The last request came at second 1, so second 18 lies past the sixteenth silent tick. The
    // failure also empties the figures.
    timers.Advance(13000);
    EXPECT_EQ(log.lines.back(), "Update FW Fail!");
    EXPECT_EQ(display.figures, "");
}

}  // namespace
