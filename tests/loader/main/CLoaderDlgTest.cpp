#include "loader/main/CLoaderDlg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "common/firmware/TestFirmware.h"
#include "common/serial/CSerialLink.h"
#include "common/text/LogScrollback.h"
#include "tests/loader/main/FakeLoaderView.h"
#include "tests/support/FakeMessageBoxes.h"
#include "tests/support/FakePortChoiceView.h"
#include "tests/support/FakeTimers.h"
#include "tests/support/ManualUiThread.h"
#include "tests/support/PortSetup.h"
#include "tests/support/Pty.h"
#include "tests/support/TempDir.h"

namespace {

using Texts = std::vector<std::string>;
using namespace std::chrono_literals;

class LoaderDlgTest : public testing::Test {
protected:
    LoaderDlgTest() { timers.SetClient(&dlg); }

    void Connect(int index) {
        portView.SelectPort(index);
        dlg.OnConnectClicked();
    }
    // Connects COM1 and waits for the model query: the driver drops unread input whenever it
    // writes, so the device speaks only after the query has gone out.
    void ConnectCom1(Pty& device) {
        dlg.ScanPorts();
        Connect(0);
        ASSERT_EQ(device.Read(7), "@W 95 #");
    }
    // The device's bytes, handled as the window's event loop would handle them.
    void Receive(Pty& device, const std::string& bytes) {
        ASSERT_TRUE(device.Write(bytes));
        ASSERT_TRUE(ui.RunUntil([&] { return device.PendingInput() == 0; }, 20s));
        ui.RunFor(50ms);
    }
    std::string Model() const { return view.EditText(ILoaderView::kModelEdit); }

    PortSetup ports;
    ManualUiThread ui;
    CSerialLink serial{ui, true};
    FakeTimerHost timers;
    FakeMessageBoxes boxes;
    FakeLoaderView view;
    FakePortChoiceView portView;
    CLoaderDlg dlg{serial, timers, boxes, view, portView, [this] { return timers.Now(); }};
};

// The port choice itself is CPortConnection's (its own tests); this is Bootfeed's wiring of it.
TEST_F(LoaderDlgTest, ConnectingAListedPort_PollsTheModelUntilDisconnect) {
    ports.Plug(3);
    Pty& com7 = ports.Plug(7);
    dlg.InitDialog();
    ASSERT_EQ(portView.ports.size(), 2U);
    EXPECT_EQ(view.EditText(ILoaderView::kVersionEdit), "Rev:1.2.1128");

    Connect(1);
    EXPECT_EQ(boxes.shown, Texts{});
    EXPECT_TRUE(dlg.Connected());
    EXPECT_EQ(portView.connectCaption, "Disconnect!");
    EXPECT_EQ(Model(), "Null");
    EXPECT_EQ(com7.Read(7), "@W 95 #");
    EXPECT_EQ(timers.PeriodOf(CLoaderProtocol::kModelPollTimer), 1000);

    dlg.OnConnectClicked();
    EXPECT_FALSE(dlg.Connected());
    EXPECT_EQ(portView.connectCaption, "Connect");
    EXPECT_FALSE(timers.IsRunning(CLoaderProtocol::kModelPollTimer));
    // The port is released at once: another program can take it.
    CSerialLink other(ui);
    EXPECT_TRUE(other.Open(&dlg, 7));
}

TEST_F(LoaderDlgTest, FailedConnect_StartsNoModelPoll) {
    dlg.InitDialog();
    Connect(4);
    EXPECT_EQ(boxes.shown, Texts{"Cannot open serial port"});
    EXPECT_FALSE(boxes.details.at(0).empty());
    EXPECT_FALSE(dlg.Connected());
    EXPECT_FALSE(timers.IsRunning(CLoaderProtocol::kModelPollTimer));
}

TEST_F(LoaderDlgTest, ClearKeywords_SwitchTheEchoOnlyWhenTheWholeLogMatches) {
    struct Case {
        std::string typed;
        bool echoBefore;
        bool echoAfter;
    };
    const Case cases[] = {
        {"rxtracemark", false, true},   {"rxtraceclear", true, false},
        {"rxtracemark ", false, false}, {"rxtraceclear ", true, true},
        {"RXTRACEMARK", false, false},  {"some notes", true, true},
    };
    for (const Case& c : cases) {
        if (dlg.DebugOutput() != c.echoBefore) {
            view.Type(c.echoBefore ? "rxtracemark" : "rxtraceclear");
            dlg.OnClear();
        }
        view.Type(c.typed);
        dlg.OnClear();
        EXPECT_EQ(dlg.DebugOutput(), c.echoAfter) << '"' << c.typed << '"';
        EXPECT_EQ(view.log, "") << '"' << c.typed << '"';
    }
}

TEST_F(LoaderDlgTest, BurstOf2500WithEchoOn_1999AtTheFirstFlushAndTheRest200msAfter) {
    Pty& com1 = ports.Plug(1);
    ConnectCom1(com1);
    view.Type("rxtracemark");
    dlg.OnClear();
    std::string burst;
    for (int i = 0; i < 2500; ++i) {
        burst += static_cast<char>('a' + i % 26);
    }
    ASSERT_TRUE(com1.Write(burst));
    // Every character has been handled once it is either in the log or waiting in the buffer.
    ASSERT_TRUE(
        ui.RunUntil([&] { return view.log.size() + dlg.DebugPending() == burst.size(); }, 20s));
    EXPECT_EQ(view.log, burst.substr(0, 1999));
    timers.Advance(199);
    EXPECT_EQ(view.log.size(), 1999U);
    timers.Advance(1);
    EXPECT_EQ(view.log, burst);
    EXPECT_FALSE(timers.IsRunning(CLoaderDlg::kDebugFlushTimer));
}

// A device that talks without end: the log keeps its latest lines within the bound of every log
// box, says once on top that older ones went, and the window shows exactly that text.
TEST_F(LoaderDlgTest, EndlessEcho_LogKeepsTheLatestLinesUnderOneNotice) {
    view.Type("rxtracemark");
    dlg.OnClear();
    const int lines = 3 * static_cast<int>(scrollback::kMaxLines);
    for (int n = 0; n < lines; ++n) {
        for (const char ch : "dbg " + std::to_string(n) + "\n") {
            dlg.OnReceivedChar(static_cast<unsigned char>(ch), 1);
        }
    }
    timers.Advance(CLoaderDlg::kDebugFlushMs);
    dlg.AppendLog("Update FW Fail!");

    const std::string& log = dlg.LogTextField();
    EXPECT_EQ(view.log, log);
    const std::string notice = std::string(scrollback::kNotice) + "\r\n";
    ASSERT_EQ(log.rfind(notice, 0), 0U) << log.substr(0, 80);
    EXPECT_EQ(log.find(scrollback::kNotice, 1), std::string::npos);
    const int first = std::stoi(log.substr(notice.size() + 4));
    std::string expected = notice;
    for (int n = first; n < lines; ++n) {
        expected += "dbg " + std::to_string(n) + "\r\n";
    }
    EXPECT_EQ(log, expected + "Update FW Fail!\r\n");
    EXPECT_LE(std::count(log.begin(), log.end(), '\n'), scrollback::kMaxLines);
}

TEST_F(LoaderDlgTest, EchoFlush_Comes200msAfterTheLastCharacterOfABurst) {
    Pty& com1 = ports.Plug(1);
    ConnectCom1(com1);
    view.Type("rxtracemark");
    dlg.OnClear();
    Receive(com1, "ab");
    timers.Advance(150);
    Receive(com1, "cd");
    timers.Advance(199);
    EXPECT_EQ(view.log, "");
    timers.Advance(1);
    EXPECT_EQ(view.log, "abcd");
    EXPECT_FALSE(timers.IsRunning(CLoaderDlg::kDebugFlushTimer));
    Receive(com1, "e");
    timers.Advance(200);
    EXPECT_EQ(view.log, "abcde");
}

TEST_F(LoaderDlgTest, EchoOn_ModelReplyShowsAsOneLineAndIdentifiesTheModel) {
    Pty& com1 = ports.Plug(1);
    ConnectCom1(com1);
    view.Type("rxtracemark");
    dlg.OnClear();
    Receive(com1, "@ 95 03 00 #\n\xe9");
    EXPECT_EQ(Model(), "QBW30");
    EXPECT_EQ(view.log, "");
    timers.Advance(200);
    // A line feed from the device ends a line too; its bytes are Latin-1.
    EXPECT_EQ(view.log, "@ 95 03 00 #\r\n\r\n\xc3\xa9");
}

TEST_F(LoaderDlgTest, LoadFwFile_AsksForFirmwareFilesAndCancelKeepsThePreviousPath) {
    boxes.files = {std::string("/tmp/a.slg"), std::nullopt};
    dlg.OnLoadFile();
    ASSERT_EQ(boxes.fileRequests.size(), 1U);
    EXPECT_EQ(boxes.fileRequests[0].defaultExtension, "slg");
    EXPECT_EQ(boxes.fileRequests[0].initialName, " ");
    EXPECT_EQ(boxes.fileRequests[0].filter,
              "slg Files (*.slg)|*.slg|hex Files (*.hex)|*.hex|All Files (*.*)|*.*||");
    EXPECT_EQ(view.path, "/tmp/a.slg");
    dlg.OnLoadFile();
    EXPECT_EQ(view.path, "/tmp/a.slg");
}

TEST_F(LoaderDlgTest, TypedLogText_SurvivesAppendsButGivesWayToModelAndProgressShows) {
    Pty& com1 = ports.Plug(1);
    dlg.ScanPorts();
    view.Type("note one ");
    Connect(0);  // shows the model without taking: the typing goes
    EXPECT_EQ(view.log, "");
    EXPECT_EQ(com1.Read(7), "@W 95 #");

    view.Type("note two ");
    dlg.OnReset();
    EXPECT_EQ(view.log, "note two Restart system!\r\n");
    EXPECT_EQ(com1.Read(8), "@ W 96 #");

    // A long log grows by the new text only: the box is not rewritten for every line.
    const int rewrites = view.logRewrites;
    for (int i = 0; i < 100; ++i) {
        dlg.OnReset();
    }
    com1.ReadUntilQuiet();
    EXPECT_EQ(view.logRewrites, rewrites);
    EXPECT_EQ(dlg.LogTextField(), view.log);

    view.Type("note three");
    Receive(com1, "@ 95 01 00 #");
    EXPECT_EQ(Model(), "QAV10");
    EXPECT_EQ(view.log, dlg.LogTextField());
    EXPECT_EQ(view.log.find("note three"), std::string::npos);
}

TEST_F(LoaderDlgTest, ProgressOnceALine_WindowShowsTheFirstAtOnceAndTheLastWithinARefresh) {
    const auto shown = [&] {
        return std::make_pair(view.EditText(ILoaderView::kPercentEdit), view.position);
    };
    dlg.ShowProgress("0% Line:1", 1);
    EXPECT_EQ(shown(), std::make_pair(std::string("0% Line:1"), 1));
    for (int line = 2; line <= 500; ++line) {
        dlg.ShowProgress("x% Line:" + std::to_string(line), line);
    }
    EXPECT_EQ(shown(), std::make_pair(std::string("0% Line:1"), 1));

    // A log line on the way shows the progress as it stands, and a take keeps it.
    dlg.ShowProgress("3% Line:501", 501);
    dlg.AppendLog("R");
    EXPECT_EQ(shown(), std::make_pair(std::string("3% Line:501"), 501));

    dlg.ShowProgress("100% Line:502", 502);
    timers.Advance(CLoaderDlg::kProgressRefreshMs);
    EXPECT_EQ(shown(), std::make_pair(std::string("100% Line:502"), 502));
    // After a quiet refresh period the next progress shows at once again.
    timers.Advance(CLoaderDlg::kProgressRefreshMs);
    EXPECT_FALSE(timers.IsRunning(CLoaderDlg::kProgressRefreshTimer));
    dlg.ShowProgress("0% Line:1", 1);
    EXPECT_EQ(shown(), std::make_pair(std::string("0% Line:1"), 1));
}

TEST_F(LoaderDlgTest, ReconnectDuringTransfer_RestartsTheWatchdogNotThePoll) {
    TempDir dir;
    Pty& com1 = ports.Plug(1);
    ConnectCom1(com1);
    Receive(com1, "@ 95 01 00 #");
    const std::string firmware = MakeTestFirmware(5);
    view.path = dir.Write("fw.hex", firmware);
    dlg.OnUpdate();
    EXPECT_EQ(com1.Read(17), "@ W 94  00 0005 #");
    Receive(com1, "@ 94 02 00 00 #");
    const std::string line0 = firmware.substr(0, firmware.find('\n') + 1);
    EXPECT_EQ(com1.Read(line0.size()), line0);

    dlg.OnConnectClicked();
    timers.Advance(3000);  // ticks while the link is closed count nothing
    dlg.OnConnectClicked();
    ASSERT_TRUE(dlg.Connected());
    EXPECT_TRUE(timers.IsRunning(CLoaderProtocol::kWatchdogTimer));
    EXPECT_FALSE(timers.IsRunning(CLoaderProtocol::kModelPollTimer));

    // The transfer goes on: the next line, and no model query in between.
    Receive(com1, "@ 94 02 00 00 #");
    const std::string line1 =
        firmware.substr(line0.size(), firmware.find('\n', line0.size()) + 1 - line0.size());
    EXPECT_EQ(com1.ReadUntilQuiet(), line1);

    timers.Advance(15000);
    EXPECT_TRUE(dlg.Loader().Transfer().running);
    timers.Advance(1000);
    EXPECT_FALSE(dlg.Loader().Transfer().running);
    EXPECT_EQ(view.log.substr(view.log.size() - 17), "Update FW Fail!\r\n");
    EXPECT_TRUE(timers.IsRunning(CLoaderProtocol::kModelPollTimer));
    EXPECT_FALSE(timers.IsRunning(CLoaderProtocol::kWatchdogTimer));
}

}  // namespace
