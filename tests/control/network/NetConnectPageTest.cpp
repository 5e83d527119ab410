/*
 * Drives a CNetConnectPage against recording fakes, so socket, timers, view, message boxes and
 * browser can be inspected without a network or real waiting. The fixture fills in the host's
 * addresses and initialises the page; its helpers then bring it to one of three states: socket
 * open, searching, or connected to a device. Tests inject datagrams with Deliver and move the poll
 * clock with Advance, then compare what was sent, shown or passed on to the parser. The later
 * tests cover what survives in the settings store from one page to the next and how the status
 * line tracks replies. Two plain tests pin the address helpers that the page relies on.
 */
#include "control/network/CNetConnectPage.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "control/network/Ipv4Address.h"
#include "tests/control/network/NetworkFakes.h"
#include "tests/support/FakeMessageBoxes.h"
#include "tests/support/FakeTimers.h"
#include "tests/support/MemorySettings.h"
#include "tests/support/PageFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/TrafficFrames.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// kPc is the address the fixture's host both resolves to and carries. Some bind tests reuse
// kDeviceB as a second interface of the PC.
constexpr std::uint32_t kPc = ipv4::FromOctets({10, 0, 0, 5});
constexpr std::uint32_t kDeviceA = ipv4::FromOctets({10, 0, 0, 21});
constexpr std::uint32_t kDeviceB = ipv4::FromOctets({10, 0, 0, 22});
constexpr std::uint32_t kStranger = ipv4::FromOctets({10, 0, 0, 99});

// A name answer: "@ 20" and the name's bytes as hex pairs.
std::string NameAnswer(std::string_view name) {
    // NameAnswer("X") gives "@ 20 58 #".
    std::string text = "@ 20";
    // The bytes are read as unsigned because a negative char would be widened to a negative int
    // and print as ffffffe4 instead of e4.
    for (const unsigned char ch : name) {
        // Room for a space, two hex digits and the terminating zero.
        char pair[4];
        std::snprintf(pair, sizeof pair, " %02x", ch);
        text += pair;
    }
    return text + " #";
}

// The page keeps working with the fakes after construction, so a test may change host, socket or
// view at any point and the next page call sees it. The boxes, links and context come from
// PageEnvironment.
class NetConnectPageTest : public ::testing::Test, protected PageEnvironment {
protected:
    // The host addresses have to be in place before InitPage, which fills the local address field
    // and the host line from them.
    NetConnectPageTest() {
        host.resolved = {kPc};
        host.interfaces = {kPc};
        timers.SetClient(&page);
        page.InitPage();
    }

    // A failed ASSERT leaves only this helper, not the calling test, so the test would run on with
    // a closed socket and report further failures.
    void OpenSocket() {
        page.ToggleSocket();
        ASSERT_TRUE(page.IsSocketOpen());
    }
    // Forgets the search request itself, so that socket.sent starts empty for what follows.
    void Search() {
        OpenSocket();
        page.SearchDevice();
        socket.sent.clear();
    }
    // Leaves the full-state request "@ R 0e #" in socket.sent; tests that compare the sent texts
    // after this call expect it as their first entry.
    void ConnectTo(std::uint32_t device) {
        OpenSocket();
        view.SetAddress(netctl::kDeviceAddress, device);
        page.ToggleDevice();
        ASSERT_EQ(links.networkOn, 1);
    }
    std::string ListText() const { return view.Text(netctl::kDeviceList); }

    FakeTimerHost timers;
    FakeNetConnectView view;
    FakeUdpSocket socket;
    RecordingTextSink sink;
    FakeLocalHost host;
    RecordingUrlOpener browser;
    // Declared last so that the fakes it is built from exist before it and are destroyed after it.
    CNetConnectPage page{context, timers, view, {socket, sink, host, browser}};
};

TEST(ChooseLocalAddress, PrefersResolvedThenInterfacesThenLoopback) {
    const std::uint32_t lan = ipv4::FromOctets({192, 168, 1, 7});
    const std::uint32_t veth = ipv4::FromOctets({10, 9, 0, 1});
    const std::uint32_t hostsEntry = ipv4::FromOctets({127, 0, 1, 1});
    const std::uint32_t loopback = ipv4::FromOctets({127, 0, 0, 1});
    struct Case {
        std::vector<std::uint32_t> resolved, interfaces;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {{lan}, {veth, lan}, lan},
        {{hostsEntry, lan}, {veth, lan}, lan},
        {{lan}, {veth}, veth},  // a hosts entry of another machine
        {{hostsEntry}, {loopback, 0, veth}, veth},
        {{}, {veth}, veth},
        {{hostsEntry}, {loopback}, hostsEntry},
        {{}, {}, loopback},
    };
    for (const auto& c : cases) {
        // Compared as dotted text so that a failure prints readable addresses instead of integers.
        EXPECT_EQ(ipv4::ToDotted(ChooseLocalAddress(c.resolved, c.interfaces)),
                  ipv4::ToDotted(c.expected));
    }
}

TEST_F(NetConnectPageTest, InitPage_ShowsOnlyTheLocalGroupWithDefaultsAndHostLine) {
    EXPECT_EQ(view.Text(netctl::kLocalPort), "5001");
    EXPECT_EQ(view.Text(netctl::kDevicePort), "5000");
    EXPECT_EQ(view.Address(netctl::kLocalAddress), kPc);
    // The host line ends in a space before the line break; the fake view keeps both as the page
    // wrote them.
    EXPECT_EQ(ListText(), "bench-pc 10.0.0.5 \r\n");
    for (const int id :
         {netctl::kDeviceGroup, netctl::kDeviceAddress, netctl::kSearch, netctl::kDeviceList,
          netctl::kDeviceNumber, netctl::kDeviceButton, netctl::kClear, netctl::kBrowser,
          netctl::kDevicePort, netctl::kDevicePortLabel}) {
        EXPECT_FALSE(view.Visible(id)) << id;
    }
    EXPECT_FALSE(view.Enabled(netctl::kBrowser));
    EXPECT_TRUE(view.Visible(netctl::kLocalAddress));
}

TEST_F(NetConnectPageTest, SocketConnect_BindsPcAddressAndPort_ThenDisconnectRestores) {
    host.resolved = {ipv4::FromOctets({127, 0, 1, 1})};
    host.interfaces = {ipv4::FromOctets({127, 0, 0, 1}), kDeviceB};
    view.SetText(netctl::kLocalPort, "5123");
    OpenSocket();
    EXPECT_EQ(socket.boundAddress, kDeviceB);
    EXPECT_EQ(socket.boundPort, 5123);
    EXPECT_FALSE(view.Enabled(netctl::kLocalAddress));
    EXPECT_FALSE(view.Enabled(netctl::kLocalPort));
    EXPECT_EQ(view.Caption(netctl::kSocketButton), "Disconnect");
    EXPECT_TRUE(view.Visible(netctl::kDeviceGroup));
    EXPECT_TRUE(view.Visible(netctl::kSearch));
    // The device port stays hidden even while the rest of the device group is shown.
    EXPECT_FALSE(view.Visible(netctl::kDevicePort));

    page.ToggleSocket();
    EXPECT_FALSE(socket.open);
    EXPECT_FALSE(page.IsSocketOpen());
    EXPECT_TRUE(view.Enabled(netctl::kLocalAddress));
    EXPECT_EQ(view.Caption(netctl::kSocketButton), "Connect");
    EXPECT_FALSE(view.Visible(netctl::kDeviceGroup));
}

// A typed address wins over the look-up as long as an interface carries it. Otherwise the page
// falls back to its own choice and writes that into the address field and the host line, so the
// operator sees what was really bound.
TEST_F(NetConnectPageTest, SocketConnect_KeepsATypedAddressThatAnInterfaceCarries) {
    host.interfaces = {ipv4::FromOctets({127, 0, 0, 1}), kPc, kDeviceB};
    const struct {
        std::uint32_t typed;
        std::uint32_t bound;
    } cases[] = {
        {kDeviceB, kDeviceB},                                                  // the second network
        {ipv4::FromOctets({127, 0, 0, 1}), ipv4::FromOctets({127, 0, 0, 1})},  // loopback
        {kStranger, kPc},  // no interface has it
        {0, kPc},          // blank
    };
    for (const auto& c : cases) {
        view.SetAddress(netctl::kLocalAddress, c.typed);
        OpenSocket();
        EXPECT_EQ(socket.boundAddress, c.bound) << ipv4::ToDotted(c.typed);
        EXPECT_EQ(view.Address(netctl::kLocalAddress), c.bound);
        EXPECT_EQ(ListText(), "bench-pc " + ipv4::ToDotted(c.bound) + " \r\n");
        // Closes the socket again, since the next pass opens it with the same toggle.
        page.ToggleSocket();
    }
}

// Leading blanks are skipped and reading stops at the first character that is no digit, so " 42x"
// gives 42 and text without digits gives 0. Numbers outside 0 to 65535 are refused instead of
// being cut to 16 bits, which would turn 65536 into 0.
TEST_F(NetConnectPageTest, LocalPortText_ReadsLikeADecimalNumber) {
    struct Case {
        const char* text;
        int port;  // -1: refused with EINVAL
    };
    for (const Case c : {Case{"5001", 5001}, Case{" 42x", 42}, Case{"abc", 0}, Case{"", 0},
                         Case{"65535", 65535}, Case{"65536", -1}, Case{"-1", -1}}) {
        // Each case gets its own socket and boxes, so a bound port or an error box from an earlier
        // case cannot satisfy a later one.
        FakeUdpSocket fresh;
        FakeMessageBoxes freshBoxes;
        PageContext ctx{device, links, sender, freshBoxes};
        CNetConnectPage p{ctx, timers, view, {fresh, sink, host, browser}};
        p.InitPage();
        // Set after InitPage, which writes the default 5001 into this shared view.
        view.SetText(netctl::kLocalPort, c.text);
        p.ToggleSocket();
        if (c.port < 0) {
            // The colon in the box text is the full-width character; an ASCII colon would not
            // match.
            EXPECT_THAT(freshBoxes.shown, ElementsAre("Create Socket Error：22")) << c.text;
        } else {
            EXPECT_EQ(fresh.boundPort, c.port) << c.text;
        }
    }
}

// The error number from the socket goes into the box unchanged, and the page stays in its closed
// state with the port still editable for another try.
TEST_F(NetConnectPageTest, SocketThatCannotBind_ShowsSystemErrorAndStaysClosed) {
    socket.openError = 98;
    page.ToggleSocket();
    EXPECT_THAT(boxes.shown, ElementsAre("Create Socket Error：98"));
    EXPECT_FALSE(page.IsSocketOpen());
    EXPECT_FALSE(view.Visible(netctl::kDeviceGroup));
    EXPECT_TRUE(view.Enabled(netctl::kLocalPort));
}

TEST_F(NetConnectPageTest, SearchWithoutSocket_ShowsBoxAndSendsNothing) {
    page.SearchDevice();
    EXPECT_THAT(boxes.shown, ElementsAre("sock is disconnect!"));
    EXPECT_FALSE(page.IsSearching());
    EXPECT_THAT(socket.sent, IsEmpty());
}

// The list held the host line until now; the search empties it so that only answers appear there.
TEST_F(NetConnectPageTest, Search_BroadcastsNameRequestAndEmptiesTheList) {
    OpenSocket();
    page.SearchDevice();
    EXPECT_TRUE(socket.broadcast);
    ASSERT_EQ(socket.sent.size(), 1u);
    EXPECT_EQ(socket.sent[0].text, "@ R 20 #");
    EXPECT_EQ(socket.sent[0].address, ipv4::kBroadcast);
    EXPECT_EQ(socket.sent[0].port, 5000);
    EXPECT_TRUE(page.IsSearching());
    EXPECT_EQ(ListText(), "");
    EXPECT_THAT(view.numbers, IsEmpty());
}

// The first answer is selected and fills the device address; later answers are appended without
// moving that choice.
TEST_F(NetConnectPageTest, TwoDevicesAnswer_ListedInArrivalOrder_FirstOneChosen) {
    Search();
    socket.Deliver(NameAnswer("HALL-A"), kDeviceB);
    socket.Deliver("@R20 53 54 55 44 49 4f #", kDeviceA);  // letters and spacing vary
    EXPECT_EQ(ListText(),
              "1->IP=10.0.0.22   Name=HALL-A\r\n"
              "2->IP=10.0.0.21   Name=STUDIO\r\n");
    EXPECT_THAT(view.numbers, ElementsAre("1", "2"));
    EXPECT_EQ(view.selected, 0);
    EXPECT_EQ(view.Address(netctl::kDeviceAddress), kDeviceB);

    // The argument is a position in the box counted from 0, so 1 picks the entry shown as "2".
    page.SelectDeviceNumber(1);
    EXPECT_EQ(view.Address(netctl::kDeviceAddress), kDeviceA);
}

TEST_F(NetConnectPageTest, DatagramsThatAreNoNameAnswer_AddNothing) {
    // The cases with odd bytes give an explicit length, because a std::string built from a plain
    // literal would stop at the first zero byte.
    const std::string cases[] = {
        "@ 40 41 42 #",                                   // another reply
        "@ 20 41 42",                                     // no end of frame
        "20 41 42 #",                                     // no start of frame
        "",                                               // empty datagram
        std::string("\x00@ 20 41 #", 10),                 // text ends at the zero byte
        std::string("\xff\xfe\x01\x80@\x07\x1b[2J", 11),  // binary garbage
        NameAnswer("X") + std::string(2100, ' '),         // longer than the receive buffer
    };
    // A new page and view per case show which datagram got through, and the page is searching, the
    // state in which a valid name answer would be listed.
    for (const auto& datagram : cases) {
        FakeUdpSocket fresh;
        FakeNetConnectView freshView;
        CNetConnectPage p{context, timers, freshView, {fresh, sink, host, browser}};
        p.InitPage();
        p.ToggleSocket();
        p.SearchDevice();
        fresh.Deliver(datagram, kDeviceA);
        // The length identifies the failing case, as several of the datagrams are not printable.
        EXPECT_TRUE(p.Devices().empty()) << datagram.size();
        EXPECT_EQ(freshView.Text(netctl::kDeviceList), "") << datagram.size();
    }
    // All the pages above share this sink: searching without a connected device passes nothing to
    // the parser.
    EXPECT_THAT(sink.texts, IsEmpty());
}

// The name field keeps 15 characters and a terminating zero at index 15, so the sixteenth letter,
// P, is dropped.
TEST_F(NetConnectPageTest, SixteenCharacterName_ListsItsFirstFifteen) {
    Search();
    socket.Deliver(NameAnswer("ABCDEFGHIJKLMNOP"), kDeviceA);
    EXPECT_EQ(ListText(), "1->IP=10.0.0.21   Name=ABCDEFGHIJKLMNO\r\n");
    EXPECT_EQ(page.Devices().at(0).name[15], 0);
}

// The name bytes arrive as Latin-1: e4 becomes the two UTF-8 bytes C3 A4 in the list.
TEST_F(NetConnectPageTest, NameInLatin1_ListedAsUtf8) {
    Search();
    socket.Deliver("@ 20 53 e4 6c 65 #", kDeviceA);
    EXPECT_EQ(ListText(), "1->IP=10.0.0.21   Name=S\xC3\xA4le\r\n");
}

// Clearing empties the list and the number box but not the numbering, so from then on an entry's
// position and its number differ. The selection has to go by the entry, or position 0 would lead
// to device 1.
TEST_F(NetConnectPageTest, AnswerAfterClear_NumberedAfterEarlierOnes_EntryPicksItsOwnDevice) {
    Search();
    socket.Deliver(NameAnswer("ONE"), kDeviceA);
    socket.Deliver(NameAnswer("TWO"), kDeviceB);
    page.ClearDeviceList();
    EXPECT_EQ(ListText(), "");
    EXPECT_THAT(view.numbers, IsEmpty());

    socket.Deliver(NameAnswer("THREE"), kStranger);
    EXPECT_EQ(ListText(), "3->IP=10.0.0.99   Name=THREE\r\n");
    EXPECT_THAT(view.numbers, ElementsAre("3"));
    // The box shows "3" now, and Connect must reach device 3.
    EXPECT_EQ(view.selected, 0);
    EXPECT_EQ(view.Address(netctl::kDeviceAddress), kStranger);
    socket.Deliver(NameAnswer("FOUR"), kDeviceB);
    EXPECT_EQ(view.selected, 0);
    EXPECT_EQ(view.Address(netctl::kDeviceAddress), kStranger);
    page.ToggleDevice();
    EXPECT_EQ(page.DeviceAddress(), kStranger);

    // Disconnects first, then picks position 1, which is the entry "4" and so kDeviceB.
    page.ToggleDevice();
    page.SelectDeviceNumber(1);
    EXPECT_EQ(view.Address(netctl::kDeviceAddress), kDeviceB);
}

TEST_F(NetConnectPageTest, TableFull_BoxOncePerSearch_FurtherAnswersDropped) {
    Search();
    // Answers 1 to 300 are stored, the 301st raises the box and the 302nd is dropped without
    // another one.
    for (int i = 0; i < 302; ++i) {
        socket.Deliver(NameAnswer("D"), kDeviceA + static_cast<std::uint32_t>(i));
    }
    EXPECT_EQ(page.Devices().size(), 300u);
    EXPECT_EQ(view.numbers.back(), "300");
    EXPECT_THAT(boxes.shown, ElementsAre("Error!Max device number is 300"));

    // A new search may show the box once more, which makes two in total.
    page.SearchDevice();
    for (int i = 0; i < 301; ++i) {
        socket.Deliver(NameAnswer("D"), kDeviceA + static_cast<std::uint32_t>(i));
    }
    EXPECT_EQ(boxes.shown.size(), 2u);
}

// The whole list text has to match: with a trailing line break the clear shows no box, without it
// there is one. The list ends up empty in the second case as well.
TEST_F(NetConnectPageTest, ClearWithGreetingText_ShowsBanner) {
    view.SetText(netctl::kDeviceList, "Orla Fennimore 2024\r\n");
    page.ClearDeviceList();
    EXPECT_THAT(boxes.shown, IsEmpty());

    view.SetText(netctl::kDeviceList, "Orla Fennimore 2024");
    page.ClearDeviceList();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].find('\n'), std::string::npos);
    EXPECT_EQ(ListText(), "");
}

TEST_F(NetConnectPageTest, ConnectWithBlankAddress_ShowsHostIpNullAndLeavesPage) {
    OpenSocket();
    // Kept for comparison: a refused connect must not lock the controls that a successful one
    // disables.
    const auto disabledBefore = view.disabled;
    page.ToggleDevice();
    EXPECT_THAT(boxes.shown, ElementsAre("Host IP is Null !"));
    EXPECT_EQ(links.networkOn, 0);
    EXPECT_FALSE(timers.IsRunning(CNetConnectPage::kPollTimer));
    EXPECT_THAT(socket.sent, IsEmpty());
    EXPECT_EQ(view.disabled, disabledBefore);
    EXPECT_EQ(view.Caption(netctl::kDeviceButton), "");
}

// The full state is read once at connect, and the poll timer then sends "@ R 52 #" each second.
TEST_F(NetConnectPageTest, Connect_RequestsFullStateThenPollsEverySecond) {
    ConnectTo(kDeviceA);
    EXPECT_THAT(socket.SentTexts(), ElementsAre("@ R 0e #"));
    EXPECT_EQ(socket.sent[0].address, kDeviceA);
    EXPECT_EQ(socket.sent[0].port, 5000);
    for (const int id : {netctl::kDeviceAddress, netctl::kSearch, netctl::kDeviceNumber,
                         netctl::kDeviceList, netctl::kClear}) {
        EXPECT_FALSE(view.Enabled(id)) << id;
    }
    EXPECT_TRUE(view.Enabled(netctl::kBrowser));
    EXPECT_EQ(view.Caption(netctl::kDeviceButton), "Disconnect");

    // The polls fall due at 1000 and 2000 ms; the third is one millisecond away.
    timers.Advance(2999);
    EXPECT_THAT(socket.SentTexts(), ElementsAre("@ R 0e #", "@ R 52 #", "@ R 52 #"));
    // A full-state read between two ticks neither delays nor replaces the next poll.
    page.RequestFullStateUdp();  // what the dispatcher does when the stamp moved
    timers.Advance(1);
    EXPECT_THAT(socket.SentTexts(),
                ElementsAre("@ R 0e #", "@ R 52 #", "@ R 52 #", "@ R 0e #", "@ R 52 #"));
}

// The page's own datagrams (search, full-state reads, polls) are logged as well as the frames
// other pages send through it.
TEST_F(NetConnectPageTest, EveryDatagramSent_IsInTheTrafficLog) {
    TempDir dir;
    CTrafficLog traffic;
    std::string error;
    ASSERT_TRUE(traffic.Open(dir.Path("traffic.log"), error)) << error;
    // Set before the socket opens so that the very first datagram, the search request, is logged
    // too.
    page.LogTrafficIn(traffic);
    OpenSocket();
    page.SearchDevice();
    view.SetAddress(netctl::kDeviceAddress, kDeviceA);
    page.ToggleDevice();
    timers.Advance(1000);
    page.RequestFullStateUdp();
    page.SendUdpFrame("@ R 04 #");
    // Closed before the file is read back, so that the frames are in it.
    traffic.Close();
    EXPECT_THAT(socket.SentTexts(),
                ElementsAre("@ R 20 #", "@ R 0e #", "@ R 52 #", "@ R 0e #", "@ R 04 #"));
    EXPECT_EQ(SentFrames(dir.Path("traffic.log")), socket.SentTexts());
}

// The poll timer keeps running while the serial link is open, but its three ticks send nothing.
// The first tick after the link closes polls again without a new connect.
TEST_F(NetConnectPageTest, SerialLinkOpen_StopsThePollUntilItCloses) {
    ConnectTo(kDeviceA);
    links.serialOpen = 1;
    timers.Advance(3000);
    EXPECT_THAT(socket.SentTexts(), ElementsAre("@ R 0e #"));
    links.serialOpen = 0;
    timers.Advance(1000);
    EXPECT_THAT(socket.SentTexts(), ElementsAre("@ R 0e #", "@ R 52 #"));
}

// The filter goes by the sender's address alone. Of the six datagrams three get through: the one
// from port 40000, the one cut at its zero byte and the one of exactly 2048 bytes. The 2049-byte
// one is dropped whole, not shortened.
TEST_F(NetConnectPageTest, WhileConnected_OnlyTheDevicesDatagramsReachTheParser) {
    ConnectTo(kDeviceA);
    socket.Deliver("@ 52 00 07 #", kStranger);
    socket.Deliver("@ 52 00 08 #", kDeviceA, 40000);  // any sender port
    socket.Deliver("", kDeviceA);
    socket.Deliver(std::string("@ 20 41 #\0tail", 14), kDeviceA);
    socket.Deliver(std::string(2049, '@'), kDeviceA);
    socket.Deliver(std::string(2048, '@'), kDeviceA);
    ASSERT_EQ(sink.texts.size(), 3u);
    EXPECT_EQ(sink.texts[0], "@ 52 00 08 #");
    EXPECT_EQ(sink.texts[1], "@ 20 41 #");
    EXPECT_EQ(sink.texts[2].size(), 2048u);
}

// With neither a search nor a device, even a well-formed name answer leaves the list, the view's
// texts and the parser untouched.
TEST_F(NetConnectPageTest, SocketOpenNotSearching_OtherSendersChangeNothing) {
    OpenSocket();
    const auto textsBefore = view.texts;
    socket.Deliver(NameAnswer("ROGUE"), kStranger);
    socket.Deliver("@ 0e #", kStranger);
    EXPECT_THAT(sink.texts, IsEmpty());
    EXPECT_EQ(view.texts, textsBefore);
    EXPECT_TRUE(page.Devices().empty());
}

// The address survives the disconnect, so the same device can be connected again without choosing
// it anew.
TEST_F(NetConnectPageTest, DeviceDisconnect_StopsPollButKeepsAddress) {
    ConnectTo(kDeviceA);
    page.ToggleDevice();
    EXPECT_EQ(links.networkOn, 0);
    EXPECT_FALSE(timers.IsRunning(CNetConnectPage::kPollTimer));
    EXPECT_FALSE(view.Enabled(netctl::kBrowser));
    EXPECT_TRUE(view.Enabled(netctl::kSearch));
    EXPECT_EQ(view.Caption(netctl::kDeviceButton), "Connect");
    EXPECT_EQ(page.DeviceAddress(), kDeviceA);
}

// Closing the socket also takes the device link down: the poll stops, the network flag clears and
// the device controls unlock, as with a disconnect of the device itself.
TEST_F(NetConnectPageTest, ClosingSocketWhileConnected_EndsTheLink) {
    ConnectTo(kDeviceA);
    page.ToggleSocket();
    EXPECT_EQ(links.networkOn, 0);
    EXPECT_FALSE(timers.IsRunning(CNetConnectPage::kPollTimer));
    EXPECT_FALSE(socket.open);
    EXPECT_EQ(view.Caption(netctl::kDeviceButton), "Connect");
    EXPECT_TRUE(view.Enabled(netctl::kDeviceAddress));
    EXPECT_FALSE(view.Visible(netctl::kDeviceGroup));
    page.SendUdpFrame("@ R 04 #");  // a send without a socket fails quietly
    // Still just the read from ConnectTo; the frame above was not recorded as sent.
    EXPECT_THAT(socket.SentTexts(), ElementsAre("@ R 0e #"));
    EXPECT_THAT(boxes.shown, IsEmpty());
}

TEST_F(NetConnectPageTest, BrowserButton_OpensDevicePage) {
    ConnectTo(ipv4::FromOctets({192, 168, 1, 10}));
    page.OpenDevicePage();
    EXPECT_THAT(browser.urls, ElementsAre("http://192.168.1.10"));
}

TEST(Ipv4, FromDotted_TakesFourOctetsAndNothingElse) {
    EXPECT_EQ(ipv4::FromDotted("192.168.1.10"), ipv4::FromOctets({192, 168, 1, 10}));
    EXPECT_EQ(ipv4::FromDotted("0.0.0.0"), 0u);
    for (const char* text : {"", "1.2.3", "1.2.3.4.5", "256.1.1.1", "1..2.3", " 1.2.3.4",
                             "1.2.3.4 ", "a.b.c.d", "1.2.3.-4"}) {
        EXPECT_FALSE(ipv4::FromDotted(text)) << '"' << text << '"';
    }
}

TEST_F(NetConnectPageTest, RemembersTheLastSocketAndDevice_AndFillsThemInAtTheNextStart) {
    MemorySettings store;
    const std::uint32_t other = ipv4::FromOctets({10, 9, 0, 1});
    {
        // This page lives in its own block, so the store is checked after it is gone and has to
        // hold the values by then.
        CNetConnectPage first{context, timers, view, {socket, sink, host, browser}};
        first.RememberIn(store);
        first.InitPage();
        view.SetText(netctl::kLocalPort, "5011");
        first.ToggleSocket();
        view.SetAddress(netctl::kDeviceAddress, kDeviceB);
        first.ToggleDevice();
    }
    EXPECT_EQ(store.values["network/localAddress"], "10.0.0.5");
    EXPECT_EQ(store.values["network/localPort"], "5011");
    EXPECT_EQ(store.values["network/deviceAddress"], "10.0.0.22");

    // Both addresses are carried now, so the remembered one stays valid and has to win over the
    // look-up.
    host.interfaces = {kPc, other};
    host.resolved = {other};  // the look-up alone would now choose the other interface
    FakeNetConnectView fresh;
    CNetConnectPage second{context, timers, fresh, {socket, sink, host, browser}};
    second.RememberIn(store);
    second.InitPage();
    EXPECT_EQ(fresh.Address(netctl::kLocalAddress), kPc);
    EXPECT_EQ(fresh.Text(netctl::kLocalPort), "5011");
    EXPECT_EQ(fresh.Address(netctl::kDeviceAddress), kDeviceB);
    FakeUdpSocket bound;
    // This page gets neither the store nor an InitPage; it reads the address and port that the
    // second page left in the shared view.
    CNetConnectPage third{context, timers, fresh, {bound, sink, host, browser}};
    third.ToggleSocket();
    EXPECT_EQ(bound.boundAddress, kPc) << "Connect keeps the remembered address";
    EXPECT_EQ(bound.boundPort, 5011);
}

TEST_F(NetConnectPageTest, StatusLine_FollowsTheUdpDevice) {
    struct View : ILinkStatusView {
        void ShowLinkStatus(const std::string& text) override { line = text; }
        std::string line;
    } statusView;
    // A clock apart from the poll's, so polls and the answer time can be moved independently.
    FakeTimerHost statusTimers;
    CLinkStatus status{statusTimers, 1, 8000, statusView, "No device connected"};
    statusTimers.SetClient(&status);
    page.ShowLinkStatusIn(status);

    ConnectTo(kDeviceA);
    EXPECT_EQ(statusView.line, "UDP (10.0.0.21:5000): waiting for the device");
    socket.Deliver("@ 52 00 00 #", kStranger);  // another sender is no answer
    // The whole 8000 ms answer time passes without a reply from the device itself.
    statusTimers.Advance(8000);
    EXPECT_EQ(statusView.line, "UDP (10.0.0.21:5000): no answer since connect");
    socket.Deliver("@ 52 00 00 #", kDeviceA);
    statusTimers.Advance(1000);
    // rfind with position 0 tests for a prefix; the time of the reply that follows varies from run
    // to run.
    EXPECT_EQ(statusView.line.rfind("UDP (10.0.0.21:5000): answering, last reply ", 0), 0u)
        << statusView.line;

    // The device stops answering the polls: the line says so after the answer time, with the
    // time of the last reply, and the next answer shows at once.
    const std::string answering = statusView.line;
    // This poll starts the wait. After 7000 ms the line still holds, although the last reply is
    // already 8000 ms old on the status clock. It changes 8000 ms after this poll, and the second
    // poll in between does not put that off.
    timers.Advance(1000);
    statusTimers.Advance(7000);
    EXPECT_EQ(statusView.line, answering);
    timers.Advance(1000);
    statusTimers.Advance(1000);
    // The last word of the answering line is the time of the last reply, which the new text must
    // repeat.
    EXPECT_EQ(statusView.line, "UDP (10.0.0.21:5000): no answer since " +
                                   answering.substr(answering.rfind(' ') + 1));
    socket.Deliver("@ 52 00 00 #", kDeviceA);
    EXPECT_EQ(statusView.line.rfind("UDP (10.0.0.21:5000): answering, last reply ", 0), 0u)
        << statusView.line;
    page.ToggleDevice();
    EXPECT_EQ(statusView.line, "No device connected");
}

TEST_F(NetConnectPageTest, RememberedValuesThatNoLongerFit_AreLeftOutQuietly) {
    MemorySettings store;
    store.values = {{"network/localAddress", "10.0.0.77"},  // no interface carries it
                    {"network/localPort", "70000"},
                    {"network/deviceAddress", "0.0.0.0"}};
    FakeNetConnectView fresh;
    FakeMessageBoxes quiet;
    PageContext ctx{device, links, sender, quiet};
    CNetConnectPage p{ctx, timers, fresh, {socket, sink, host, browser}};
    p.RememberIn(store);
    p.InitPage();
    EXPECT_EQ(fresh.Address(netctl::kLocalAddress), kPc);
    EXPECT_EQ(fresh.Text(netctl::kLocalPort), "5001");
    EXPECT_EQ(fresh.Address(netctl::kDeviceAddress), 0u);
    EXPECT_THAT(quiet.shown, IsEmpty());
}

}  // namespace
