/*
 * Plays the device's side of a firmware upload against the page and checks what the page sends,
 * logs and shows. A test puts a file in the path edit and calls StartUpload; that must succeed
 * before HandleUploadRequest has any effect. Kind 2 then asks for the next line and kind 1 for the
 * current one again, until a kind-2 request finds no line left and the page logs the end. The
 * sender, view, timers and boxes of the base fixture record the outcome, and time moves only when
 * a test advances the timers.
 */
#include <cstdio>

#include "tests/control/system/SystemPageFixture.h"
#include "tests/support/TempDir.h"

namespace {

// Lines that tell their number, e.g. ":0000000A\n".
Lines NumberedLines(int count) {
    Lines lines;
    for (int n = 0; n < count; ++n) {
        // Colon, eight hex digits, line feed and terminating null take 11 of the 16 bytes.
        char text[16];
        std::snprintf(text, sizeof text, ":%08X\n", n);
        lines.emplace_back(text);
    }
    return lines;
}

// `tail` comes after the last line feed, so a tail without one makes an unfinished last line; the
// empty default leaves the text ending in a line feed.
std::string Joined(const Lines& lines, const std::string& tail = {}) {
    std::string all;
    for (const auto& line : lines) {
        all += line;
    }
    return all + tail;
}

class UploadTest : public SystemPageTest {
protected:
    // A check byte of 1 lets StartUpload go on to the file; with 0 it stops at the device check.
    UploadTest() { device.machineCheck = 1; }

    // The device's answer to a device check, with `name` in the path edit.
    void StartWith(const std::string& name, const std::string& bytes) {
        view.path = dir.Write(name, bytes);
        page.StartUpload();
    }
    // Kind-2 requests until the page stops sending lines; returns the lines it sent.
    Lines RequestAll() {
        // Frames already sent, such as the start frame, stay out of the returned lines.
        const auto before = sender.sent.size();
        std::size_t sentCount = before;
        // The loop needs one request that sends nothing before it stops, so three remaining lines
        // take four requests. That last request is the one that makes the page log the end, so
        // callers can check the end messages right after this returns.
        do {
            sentCount = sender.sent.size();
            page.HandleUploadRequest(2);
        } while (sender.sent.size() != sentCount);
        return Lines(sender.sent.begin() + static_cast<std::ptrdiff_t>(before), sender.sent.end());
    }

    TempDir dir;
};

TEST_F(UploadTest, RequestsBeforeAnyStart_ChangeNothing) {
    for (const int kind : {1, 2, 3}) {
        page.HandleUploadRequest(kind);
    }
    EXPECT_TRUE(sender.sent.empty());
    EXPECT_TRUE(view.log.empty());
    EXPECT_FALSE(timers.IsRunning(UploadTransfer::kClockTimer));
}

// The file is a good one, so the check byte alone causes the refusal. The earlier entry has to
// stay: the log is replaced once a file has been opened, not at this point.
TEST_F(UploadTest, CheckByteZero_LogsOnlyCheckFailAndStartsNothing) {
    device.machineCheck = 0;
    view.log = {"earlier"};
    StartWith("fw.hex", Joined(NumberedLines(3)));
    EXPECT_EQ(view.log, (Lines{"earlier", "Check Device Machine Fail!"}));
    EXPECT_TRUE(sender.sent.empty());
}

// The two kinds of refusal treat the log differently. A file that cannot be opened adds its
// message below what is there, while a file that opens but has the wrong content replaces the log.
// The last case has one line more than the 16382 that the full-table test uploads, so the two
// tests together pin the limit.
TEST_F(UploadTest, RefusedFiles_LogTheirReasonAndSendNothing) {
    const struct {
        const char* name;
        std::string path;
        Lines log;
    } cases[] = {
        {"empty path", "", {"earlier", "File Open fail!"}},
        {"missing file", dir.Path("missing.hex"), {"earlier", "File Open fail!"}},
        {"50-character line",
         dir.Write("long.hex", std::string(50, 'A') + "\n"),
         {"File is not FW Code!"}},
        {"16383 lines", dir.Write("many.hex", std::string(16383, '\n')), {"File is not FW Code!"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view.log = {"earlier"};
        view.path = c.path;
        page.StartUpload();
        EXPECT_EQ(view.log, c.log);
        // A refused file must leave nothing to upload, not even the lines read before the refusal,
        // so a request after it stays without effect.
        page.HandleUploadRequest(2);
        EXPECT_TRUE(sender.sent.empty());
        EXPECT_FALSE(timers.IsRunning(UploadTransfer::kClockTimer));
    }
}

TEST_F(UploadTest, FullTable_UploadsEveryLineThenEnds) {
    // The largest count that is accepted; 16383 lines are refused.
    const Lines lines = NumberedLines(16382);
    StartWith("full.hex", Joined(lines));
    // The start frame goes out with StartUpload itself; the first line waits for a request.
    EXPECT_EQ(sender.sent, Lines{"@ T 53  00 #"});
    EXPECT_EQ(view.log, Lines{"Start updata FW..."});
    EXPECT_EQ(view.progressMax, 16382);
    EXPECT_EQ(view.progressText, "0% Line:1");
    EXPECT_EQ(timers.PeriodOf(UploadTransfer::kClockTimer), 1000);

    // All 16382 lines come back in order, and request 16383 triggers the end. The timers were not
    // advanced, hence the 0 seconds.
    EXPECT_EQ(RequestAll(), lines);
    EXPECT_EQ(view.log, (Lines{"Start updata FW...", "Send File Complate!", "Time:0 s"}));
    // The total and the rate stand beside the percentage.
    EXPECT_EQ(view.figures, "16382 lines sent in under a second");
    EXPECT_EQ(view.progressText, "100% Line:16382");
    EXPECT_EQ(view.progressPosition, 16382);
    EXPECT_FALSE(timers.IsRunning(UploadTransfer::kClockTimer));

    // A further request repeats the end, and only the end.
    page.HandleUploadRequest(2);
    EXPECT_EQ(view.log, (Lines{"Start updata FW...", "Send File Complate!", "Time:0 s",
                               "Send File Complate!", "Time:0 s"}));
}

// A resend does not move the position. The kind-1 request right after the start sends the first
// line, and the kind-2 request that follows still sends that same line, so "\n" appears twice; the
// next kind-2 request moves on to ":00000000", which the last resend repeats. Each resend logs "R"
// and then the line without its line feed, which for the first line is an empty entry.
TEST_F(UploadTest, Resend_SendsCurrentLineAgainAndLogsIt) {
    StartWith("fw.hex", "\r\n" + Joined(NumberedLines(3)));  // a CR LF line reads as LF
    page.HandleUploadRequest(1);
    page.HandleUploadRequest(2);
    page.HandleUploadRequest(2);
    page.HandleUploadRequest(1);
    EXPECT_EQ(sender.sent, (Lines{"@ T 53  00 #", "\n", "\n", ":00000000\n", ":00000000\n"}));
    EXPECT_EQ(view.log, (Lines{"Start updata FW...", "R", "", "R", ":00000000"}));
}

// Once the end is reached, the current line is whatever stood behind the last line feed. With an
// empty tail the resend sends nothing but still logs an empty entry, so the last log entry equals
// the tail in both cases.
TEST_F(UploadTest, ResendAfterEnd_SendsWhatFollowedTheLastLineFeed) {
    const struct {
        const char* name;
        std::string tail;
        Lines sent;
    } cases[] = {
        {"ends with a line feed", "", {}},
        {"unfinished last line", ":00000001FF", {":00000001FF"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartWith("fw.hex", Joined(NumberedLines(2), c.tail));
        RequestAll();
        // Drops the start frame and the lines, so that only the resend's output is compared.
        sender.sent.clear();
        page.HandleUploadRequest(1);
        EXPECT_EQ(sender.sent, c.sent);
        EXPECT_EQ(view.log.back(), c.tail);
    }
}

// Three of the four lines are sent before the clock runs. The progress then reads 2 of 4, 50%, one
// less than the number sent. Ten periods of 1000 ms make the 10 seconds that the end reports.
TEST_F(UploadTest, TenTicks_CountTenSecondsAndRefreshProgress) {
    StartWith("fw.hex", Joined(NumberedLines(4)));
    page.HandleUploadRequest(2);
    page.HandleUploadRequest(2);
    page.HandleUploadRequest(2);
    timers.Advance(10 * 1000);
    EXPECT_EQ(view.progressText, "50% Line:2");
    EXPECT_EQ(view.progressPosition, 2);
    RequestAll();
    EXPECT_EQ(view.log.back(), "Time:10 s");
    // The clock stops with the end, so five more seconds leave the reported time at 10.
    timers.Advance(5000);
    page.HandleUploadRequest(2);
    EXPECT_EQ(view.log.back(), "Time:10 s");
}

// Without a line feed the file has no complete line and nothing to send, yet it is accepted. The
// progress starts out full with a maximum of 1, and the end corrects the line count to 0. The
// unfinished text is not sent by kind-2 requests.
TEST_F(UploadTest, FileWithoutCompleteLine_ShowsFullAndEndsAtFirstRequest) {
    StartWith("none.hex", ":00000001FF");
    EXPECT_EQ(view.progressText, "100% Line:1");
    EXPECT_EQ(view.progressMax, 1);
    EXPECT_EQ(RequestAll(), Lines{});
    EXPECT_EQ(view.log, (Lines{"Start updata FW...", "Send File Complate!", "Time:0 s"}));
    EXPECT_EQ(view.figures, "0 lines sent in under a second");
    EXPECT_EQ(view.progressText, "100% Line:0");
}

TEST_F(UploadTest, StartWithoutLink_SaysDisconnectedAndDoesNotStart) {
    Disconnect();
    StartWith("fw.hex", Joined(NumberedLines(2)));
    EXPECT_EQ(boxes.shown, Lines{"Device is disconnected!"});
    // The link is open again before the request, so the silence cannot be put down to the closed
    // link: no upload was started.
    links.serialOpen = 1;
    page.HandleUploadRequest(2);
    EXPECT_TRUE(sender.sent.empty());
}

TEST_F(UploadTest, NewStartWithRefusedFile_EarlierUploadKeepsItsOwnLines) {
    const Lines first = NumberedLines(3);
    StartWith("first.hex", Joined(first));
    page.HandleUploadRequest(2);
    // The first line is short enough and the second, with 60 characters, is too long. The refusal
    // therefore comes after a good line has been read, and that line must not get into the earlier
    // upload.
    const std::string refused = std::string(20, 'B') + "\n" + std::string(60, 'B') + "\n";
    StartWith("refused.hex", refused);
    EXPECT_EQ(view.log, Lines{"File is not FW Code!"});

    // Neither is a start without a link taken over.
    Disconnect();
    StartWith("second.hex", "second\n");
    links.serialOpen = 1;

    sender.sent.clear();
    // The first upload had sent first[0] before the two failed starts. The resend repeats it and
    // the following requests continue with first[1] and first[2], so both position and lines have
    // survived.
    page.HandleUploadRequest(1);
    EXPECT_EQ(RequestAll(), (Lines{first[1], first[2]}));
    EXPECT_EQ(sender.sent.front(), first[0]);
}

TEST_F(UploadTest, NewStartWithGoodFile_BeginsAgainFromItsFirstLine) {
    StartWith("first.hex", Joined(NumberedLines(3)));
    page.HandleUploadRequest(2);
    page.HandleUploadRequest(2);
    // Leaves three seconds on the clock; the "Time:0 s" at the end shows that a new start counts
    // from zero again.
    timers.Advance(3000);
    StartWith("second.hex", "a\nb\n");
    EXPECT_EQ(view.log, Lines{"Start updata FW..."});
    EXPECT_EQ(view.progressMax, 2);
    EXPECT_EQ(RequestAll(), (Lines{"a\n", "b\n"}));
    EXPECT_EQ(view.log.back(), "Time:0 s");
}

TEST_F(UploadTest, LoadFile_AsksForHexFileAndKeepsPathOnCancel) {
    // Answers for two file dialogs in order: a chosen path, then a cancel.
    boxes.files = {std::string("/tmp/fw.hex"), std::nullopt};
    page.OnLoadFile();
    EXPECT_EQ(view.path, "/tmp/fw.hex");
    page.OnLoadFile();
    EXPECT_EQ(view.path, "/tmp/fw.hex");
    ASSERT_EQ(boxes.fileRequests.size(), 2U);
    EXPECT_EQ(boxes.fileRequests[0].defaultExtension, "hex");
    EXPECT_EQ(boxes.fileRequests[0].initialName, "*.hex");
    EXPECT_EQ(boxes.fileRequests[0].filter, "hex Files (*.hex)|*.hex|All Files (*.*)|*.*||");
}

// The button only sends the device check. The upload starts with the device's answer, which
// StartWith stands in for in the other tests.
TEST_F(UploadTest, UpdataFw_SendsDeviceCheckOrSaysDisconnected) {
    page.OnUpdataFw();
    EXPECT_EQ(sender.sent, Lines{"@ T 60  00 #"});
    Disconnect();
    page.OnUpdataFw();
    EXPECT_EQ(boxes.shown, Lines{"Device is disconnected!"});
}

}  // namespace
