/*
 * Runs the main dialog against fake views, pages and message boxes, with a real serial link over
 * pudo-terminals. Received text comes in from a Pty or through FeedNetworkText and ends up in
 * Device(), in the view or as calls recorded by the pages. Frames go out by the serial link when
 * it is open, otherwise as net.SendUdpFrame when the network is on. Ports must be plugged before
 * InitDialog or ScanPorts lists them, and serial input is handled only while the user-interface
 * thread is run.
 */
#include "control/main/CMainDlg.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "common/protocol/Handshake.h"
#include "common/serial/CSerialLink.h"
#include "common/text/ControlCharacters.h"
#include "tests/control/main/FakeMainView.h"
#include "tests/control/main/RecordingPages.h"
#include "tests/support/FakeMessageBoxes.h"
#include "tests/support/FakePortChoiceView.h"
#include "tests/support/FakeTimers.h"
#include "tests/support/ManualUiThread.h"
#include "tests/support/PortSetup.h"
#include "tests/support/Pty.h"
#include "tests/support/TempDir.h"
#include "tests/support/TrafficFrames.h"

namespace {

using Calls = std::vector<std::string>;

class MainDlgTest : public testing::Test {
protected:
    // pages is declared after dlg and so is built after it; it can be attached only here, once
    // both exist.
    MainDlgTest() { dlg.AttachPages(pages.Pages()); }

    // Connects the list entry `index` as the operator does.
    void Connect(int index) {
        // The index is a place in the list and not a port number: with ports 3 and 7 plugged, 1
        // means COM7. The click acts on the selection, so that is set first.
        portView.SelectPort(index);
        dlg.OnConnectClicked();
    }
    // Runs the user-interface thread until `done` holds, as the window's event loop would.
    template <class Pred>
    void RunUntil(Pred done) {
        // A failed ASSERT leaves this helper only, so a test goes on after a timeout and its later
        // checks fail as well.
        ASSERT_TRUE(ui.RunUntil(done, std::chrono::seconds(20)));
    }
    // Computes the expected answer with HandshakeAnswer, so the tests show which challenge was
    // answered rather than check the arithmetic. The text has 9 + 10 + 2 = 21 characters, the
    // length the tests read back.
    static std::string Answer(const HandshakeBytes& challenge) {
        const auto a = HandshakeAnswer(challenge);
        char text[32];
        std::snprintf(text, sizeof text, "@ T 6001 %02x%02x%02x%02x%02x #", a[0], a[1], a[2], a[3],
                      a[4]);
        return text;
    }

    // The dialog is given the link, the thread, the boxes and the views, so these are declared
    // before it and outlive it.
    PortSetup ports;
    ManualUiThread ui;
    CSerialLink serial{ui};
    FakeMessageBoxes boxes;
    FakeMainView view;
    FakePortChoiceView portView;
    CMainDlg dlg{serial, ui, boxes, view, portView};
    RecordingPages pages;
};

// The port choice itself is CPortConnection's (its own tests); this is Lumarix's wiring of it.
TEST_F(MainDlgTest, ConnectingAListedPort_AsksForTheFullStateAndDisconnectReleasesIt) {
    ports.Plug(3);
    Pty& com7 = ports.Plug(7);
    dlg.InitDialog();
    ASSERT_EQ(portView.ports.size(), 2U);
    EXPECT_EQ(portView.connectCaption, "Connect");

    Connect(1);
    EXPECT_EQ(boxes.shown, Calls{});
    EXPECT_EQ(dlg.Links().serialOpen, 1);
    EXPECT_EQ(portView.connectCaption, "Disconnect!");
    EXPECT_EQ(pages.calls,
              (Calls{"routing.AppendLog Get All Ports ", "edid.SetStatusText Get All Ports "}));
    // The request is 8 characters long. Reading exactly that many leaves the terminal empty for
    // the next frame a test expects.
    EXPECT_EQ(com7.Read(8), "@ R 0e #");

    dlg.OnConnectClicked();
    EXPECT_EQ(dlg.Links().serialOpen, 0);
    EXPECT_TRUE(portView.portControlsEnabled);
    // The port is released at once: another program can take it.
    CSerialLink other(ui);
    EXPECT_TRUE(other.Open(&dlg, 7));
}

TEST_F(MainDlgTest, FailedConnect_LeavesTheLinkClosedAndAsksForNothing) {
    dlg.InitDialog();
    // No port was plugged, so there is nothing behind this entry to open.
    Connect(4);
    EXPECT_EQ(boxes.shown, Calls{"Cannot open serial port"});
    EXPECT_EQ(dlg.Links().serialOpen, 0);
    EXPECT_EQ(pages.calls, Calls{});
}

TEST_F(MainDlgTest, SerialWinsOverNetwork_AndNetworkTextIsIgnoredWhileSerialIsOpen) {
    Pty& com1 = ports.Plug(1);
    dlg.ScanPorts();
    dlg.Links().networkOn = 1;
    Connect(0);
    EXPECT_EQ(com1.Read(8), "@ R 0e #");
    // Connecting has logged to the pages already; without this the empty lists expected below
    // would not match.
    pages.calls.clear();

    dlg.FeedNetworkText("@ 00 03 #");
    EXPECT_EQ(pages.calls, Calls{});
    // The frame would have put input index 3 on output index 0; the stored route must stay
    // untouched as well as the page.
    EXPECT_EQ(dlg.Device().routing[0], 0);

    EXPECT_TRUE(dlg.SendFrame("@ R 20 #"));
    EXPECT_EQ(com1.Read(8), "@ R 20 #");
    EXPECT_EQ(pages.calls, Calls{});  // nothing went by UDP
}

TEST_F(MainDlgTest, SendFrame_NetworkWhenOnlyItIsOn_ElseFalse) {
    // With neither link on there is nowhere to send, and the caller learns it from the result.
    EXPECT_FALSE(dlg.SendFrame("@ R 04 #"));
    dlg.Links().networkOn = 1;
    EXPECT_TRUE(dlg.SendFrame("@ R 04 #"));
    EXPECT_EQ(pages.calls, Calls{"net.SendUdpFrame @ R 04 #"});
}

TEST_F(MainDlgTest, NetworkText_StopsAtZeroByteAndAfter2045Characters) {
    using namespace std::string_literals;
    // The s suffix keeps the zero byte and what follows it in the string; a plain literal would
    // end there and the second frame would not be passed at all.
    dlg.FeedNetworkText("@ 00 03 #\0@ 11 02 #"s);
    EXPECT_EQ(pages.calls, (Calls{"routing.ShowRoute 1", "routing.EndWait"}));

    pages.calls.clear();
    // 7 characters, 2037 blanks and the "#" make exactly 2045, so this frame is complete and the
    // one appended to it is cut off.
    const std::string fits = "@ 01 05" + std::string(2045 - 8, ' ') + "#";
    dlg.FeedNetworkText(fits + "@ 02 06 #");
    EXPECT_EQ(pages.calls, (Calls{"routing.ShowRoute 2", "routing.EndWait"}));

    pages.calls.clear();
    // Here 7 + 2038 characters use up the limit and the "#" is number 2046. The frame is left
    // without its end, so no route is shown.
    dlg.FeedNetworkText("@ 03 07" + std::string(2045 - 7, ' ') + "#");
    EXPECT_EQ(pages.calls, Calls{});
}

TEST_F(MainDlgTest, LogMessage_ReachesItsTargetsOnly) {
    dlg.LogMessage("a", LOG_ROUTING);
    dlg.LogMessage("b", LOG_EDID);
    dlg.LogMessage("c", LOG_BOTH);
    // 3 and -1 name no target, and their text is dropped without falling back to a page.
    dlg.LogMessage("d", 3);
    dlg.LogMessage("e", -1);
    EXPECT_EQ(pages.calls, (Calls{"routing.AppendLog a", "edid.SetStatusText b",
                                  "routing.AppendLog c", "edid.SetStatusText c"}));
}

TEST_F(MainDlgTest, TabChange_ShowsOnlyPagesThatExist) {
    dlg.OnTabChanged(3);
    EXPECT_EQ(view.shownPage, 3);
    // Numbers outside the range of pages leave the shown page as it was.
    dlg.OnTabChanged(5);
    dlg.OnTabChanged(-1);
    EXPECT_EQ(view.shownPage, 3);
}

struct NameCase {
    const char* typed;  // UTF-8, as the box holds it
    const char* frame;
};

// GoogleTest finds this by the argument's namespace and uses it to name a failing case by its
// typed text instead of dumping the struct's bytes.
void PrintTo(const NameCase& c, std::ostream* os) {
    *os << '"' << c.typed << '"';
}

class NameFrames : public MainDlgTest, public testing::WithParamInterface<NameCase> {};

// OnEditName serves both states of one button: the first call unlocks the box and sends nothing,
// the second sends the name and locks it again. The frame is 46 characters because its 16 bytes
// are written in groups of 5, 5, 3, 1, 1 and 1.
TEST_P(NameFrames, SaveAndLockSendsThe46CharacterFrame) {
    dlg.Links().networkOn = 1;
    dlg.InitDialog();
    dlg.OnEditName();
    EXPECT_EQ(view.editCaption, "Save&Lock");
    EXPECT_TRUE(view.nameEditable);
    view.nameText = GetParam().typed;
    dlg.OnEditName();
    EXPECT_EQ(view.editCaption, "Edit");
    EXPECT_FALSE(view.nameEditable);
    EXPECT_EQ(view.nameText, GetParam().typed);  // the padding exists only in the frame
    EXPECT_EQ(pages.calls, Calls{std::string("net.SendUdpFrame ") + GetParam().frame});
}

// Names are cut or padded with blanks (20) to 16 bytes, one byte for each Latin-1 character. The
// two UTF-8 bytes c3 a9 become the single e9, while the three bytes of the euro sign, which
// Latin-1 lacks, become one question mark (3f).
INSTANTIATE_TEST_SUITE_P(
    Examples, NameFrames,
    testing::Values(NameCase{"ABCDEFGHIJKLMNOP", "@ T 20 4142434445 464748494a 4b4c4d 4e 4f 50 #"},
                    NameCase{"Hall", "@ T 20 48616c6c20 2020202020 202020 20 20 20 #"},
                    NameCase{"", "@ T 20 2020202020 2020202020 202020 20 20 20 #"},
                    NameCase{"ABCDEFGHIJKLMNOPQRST",
                             "@ T 20 4142434445 464748494a 4b4c4d 4e 4f 50 #"},
                    NameCase{"Caf\xc3\xa9", "@ T 20 436166e920 2020202020 202020 20 20 20 #"},
                    NameCase{"\xe2\x82\xac 5", "@ T 20 3f20352020 2020202020 202020 20 20 20 #"}));

TEST_F(MainDlgTest, SaveWithNoLink_StoresThePaddedNameAndShowsNothing) {
    dlg.InitDialog();
    dlg.OnEditName();
    view.nameText = "Hall";
    dlg.OnEditName();
    // The stored name takes the padded form, "Hall" and 12 blanks, even though no frame could
    // leave.
    EXPECT_EQ(std::string(dlg.Device().deviceName.begin(), dlg.Device().deviceName.end()),
              "Hall            ");
    EXPECT_EQ(boxes.shown, Calls{});
    EXPECT_EQ(pages.calls, Calls{});
    EXPECT_EQ(view.editCaption, "Edit");
}

TEST_F(MainDlgTest, SaveRefusesANameWithControlCharactersAndKeepsItEditable) {
    dlg.Links().networkOn = 1;
    dlg.InitDialog();
    dlg.OnEditName();
    view.nameText = "Hall\x1b]0;x\x07";
    dlg.OnEditName();
    // The text holds the control characters 0x1b and 0x07. Refusal keeps the box in its editing
    // state, so the next OnEditName is again a save and not an unlock.
    EXPECT_EQ(boxes.shown, Calls{kUnsafeNameMessage});
    EXPECT_EQ(pages.calls, Calls{});
    EXPECT_EQ(view.editCaption, "Save&Lock");
    EXPECT_TRUE(view.nameEditable);
    view.nameText = "Hall";
    dlg.OnEditName();
    EXPECT_EQ(view.editCaption, "Edit");
    EXPECT_EQ(pages.calls.size(), 1U);
}

TEST_F(MainDlgTest, GetSendsTheNameRead) {
    dlg.Links().networkOn = 1;
    dlg.ReadDeviceName();
    EXPECT_EQ(pages.calls, Calls{"net.SendUdpFrame @ R 20 #"});
}

TEST_F(MainDlgTest, NameReplies_ShowTheNameUpToItsFirstZeroByte) {
    const struct {
        const char* reply;
        const char* shown;
    } cases[] = {
        {"@ 20 4c 6f 62 62 79 00 00 00 00 00 00 00 00 00 00 00 #", "Lobby"},
        {"@ 20 41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50 #", "ABCDEFGHIJKLMNOP"},
        {"@ 20 43 61 66 e9 #", "Caf\xc3\xa9"},
    };
    // The cases share one dialog on purpose of order: the four-byte reply comes after a full
    // 16-letter name, and letters left over from that would show behind "Caf\xc3\xa9". Its byte e9
    // reaches the view as two UTF-8 bytes.
    for (const auto& c : cases) {
        dlg.FeedNetworkText(c.reply);
        EXPECT_EQ(view.nameText, c.shown) << c.reply;
    }
}

TEST_F(MainDlgTest, ChallengesOverSerial_AreAnsweredFromTheirOwnBytes) {
    Pty& com1 = ports.Plug(1);
    dlg.ScanPorts();
    Connect(0);
    // The request sent on connecting has to be taken out first, or the 21 characters read below
    // would begin with it.
    ASSERT_EQ(com1.Read(8), "@ R 0e #");
    const HandshakeBytes first{0x11, 0x22, 0x33, 0x44, 0x55};
    const HandshakeBytes second{0xa0, 0x0b, 0xff, 0x00, 0x7e};
    ASSERT_TRUE(com1.Write("@ 60 01 11 22 33 44 55 #"));
    // The stored challenge shows that the frame has been handled. The second one differs in every
    // byte, so an answer made from the first would not match.
    RunUntil([&] { return dlg.Device().challenge == first; });
    EXPECT_EQ(com1.Read(21), Answer(first));
    ASSERT_TRUE(com1.Write("@ 60 01 a0 0b ff 00 7e #"));
    RunUntil([&] { return dlg.Device().challenge == second; });
    EXPECT_EQ(com1.Read(21), Answer(second));
    EXPECT_EQ(boxes.shown, Calls{});
}

// Every frame that leaves by the serial link is in the traffic log, the handshake answer too.
TEST_F(MainDlgTest, SerialFramesSent_HandshakeAnswerIncluded_AreInTheTrafficLog) {
    TempDir dir;
    CTrafficLog traffic;
    std::string error;
    ASSERT_TRUE(traffic.Open(dir.Path("traffic.log"), error)) << error;
    // Set before connecting, so that the state request sent by Connect is logged as well.
    dlg.LogTrafficIn(traffic);
    Pty& com1 = ports.Plug(1);
    dlg.ScanPorts();
    Connect(0);
    ASSERT_EQ(com1.Read(8), "@ R 0e #");
    const HandshakeBytes challenge{0x11, 0x22, 0x33, 0x44, 0x55};
    ASSERT_TRUE(com1.Write("@ 60 01 11 22 33 44 55 #"));
    RunUntil([&] { return dlg.Device().challenge == challenge; });
    EXPECT_EQ(com1.Read(21), Answer(challenge));
    // Closed before the file is read back, so that the log is complete.
    traffic.Close();
    EXPECT_EQ(SentFrames(dir.Path("traffic.log")), (Calls{"@ R 0e #", Answer(challenge)}));
}

// A device that vanishes: the status line says so while the driver's box is still open, and the
// port is closed once the box is.
TEST_F(MainDlgTest, VanishedDevice_StatusSaysLostBeforeTheBoxOpens) {
    struct View : ILinkStatusView {
        void ShowLinkStatus(const std::string& text) override { line = text; }
        std::string line;
    } statusView;
    FakeTimerHost statusTimers;
    CLinkStatus status{statusTimers, 1, 8000, statusView, "Serial port not connected"};
    // Attached before the port is opened, so the status follows the link from the start.
    dlg.ShowSerialStatusIn(status);
    Pty& com1 = ports.Plug(1);
    dlg.ScanPorts();
    Connect(0);
    ASSERT_TRUE(com1.Write("@ 00 01 #"));
    // Waits until the frame has been noticed, so the link is known to be answering before it is
    // lost.
    RunUntil([&] { return statusView.line.find("answering") != std::string::npos; });

    std::string lineWhileBoxOpen;
    // Runs while the box is open and keeps the status line of that moment; looking after RunUntil
    // would not tell which came first.
    boxes.whileShown = [&] { lineWhileBoxOpen = statusView.line; };
    com1.CloseMaster();
    RunUntil([&] { return dlg.Links().serialOpen == 0; });
    ASSERT_EQ(boxes.shown.size(), 1U);
    // rfind with position 0 tests for a prefix: it gives 0 on a match at the start and npos
    // otherwise.
    EXPECT_EQ(boxes.shown[0].rfind("! Application Error: ", 0), 0U) << boxes.shown[0];
    EXPECT_EQ(lineWhileBoxOpen.rfind("COM1 (", 0), 0U) << lineWhileBoxOpen;
    EXPECT_NE(lineWhileBoxOpen.find("): connection lost"), std::string::npos) << lineWhileBoxOpen;
    // Closing the port after the box must not replace the message about the loss.
    EXPECT_EQ(statusView.line, lineWhileBoxOpen);
}

TEST_F(MainDlgTest, ChallengeOverNetwork_IsRefusedWithABox) {
    dlg.Links().networkOn = 1;
    dlg.FeedNetworkText("@ 60 01 11 22 33 44 55 #");
    // The box is put off to the user-interface thread, so it appears once the pending work is run.
    ui.RunPending();
    EXPECT_EQ(boxes.shown, Calls{"Device is disconnected!"});
    // No answer goes out by UDP.
    EXPECT_EQ(pages.calls, Calls{});
}

// The socket hands over a burst in one go, after the box's event loop as before it: the box
// waits until what was received is handled, and the link is read while it is open.
TEST_F(MainDlgTest, ChallengeBurstOverNetwork_OpensOneBox) {
    constexpr const char* kChallenge = "@ 60 01 11 22 33 44 55 #";
    dlg.Links().networkOn = 1;
    for (int i = 0; i < 20; ++i) {
        dlg.FeedNetworkText(kChallenge);
    }
    EXPECT_EQ(boxes.shown, Calls{}) << "no box inside the receive path";
    // Feeds a second burst and a name reply from inside the open box, as a socket would through
    // the box's own event loop.
    boxes.whileShown = [&] {
        for (int i = 0; i < 20; ++i) {
            dlg.FeedNetworkText(kChallenge);
        }
        dlg.FeedNetworkText("@ 20 4c 6f 62 62 79 00 #");
    };
    ui.RunPending();
    // A second box queued by the burst inside the first would open in this extra run.
    ui.RunPending();
    EXPECT_EQ(boxes.shown, Calls{"Device is disconnected!"});
    EXPECT_EQ(view.nameText, "Lobby") << "replies are handled while the box is open";

    // A challenge after the box has closed is a new one.
    boxes.whileShown = nullptr;
    dlg.FeedNetworkText(kChallenge);
    ui.RunPending();
    EXPECT_EQ(boxes.shown, Calls(2, "Device is disconnected!"));
}

TEST_F(MainDlgTest, PortErrors_ShowAnApplicationErrorBox) {
    // The link's own error text is passed on unchanged behind the fixed heading.
    dlg.OnPortError("WriteFile() failed");
    EXPECT_EQ(boxes.shown, Calls{"! Application Error: WriteFile() failed"});
}

}  // namespace
