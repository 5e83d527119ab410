// The network page's logic, the real UDP socket and the main dialog's receive path against two
// switcher-sim instances. Everything runs inside network namespaces made here: one for this
// program, one for the devices, joined by a veth pair, so the search broadcast never reaches the
// machine's own network.
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTest>
#include <algorithm>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "common/qt/QtTimerHost.h"
#include "common/serial/CSerialLink.h"
#include "control/ipconfig/CIpConfigPage.h"
#include "control/main/CMainDlg.h"
#include "control/network/CNetConnectPage.h"
#include "control/network/CUdpSocket.h"
#include "control/network/Ipv4Address.h"
#include "control/network/PosixLocalHost.h"
#include "tests/control/network/NetworkFakes.h"
#include "tests/support/FakeMessageBoxes.h"
#include "tests/support/FakePortChoiceView.h"
#include "tests/support/ManualUiThread.h"
#include "tests/support/NetworkNamespaces.h"
#include "tests/support/QuietPages.h"
#include "tests/support/SimProcess.h"

namespace {

const QString kPcAddress = QStringLiteral("10.213.77.1");
constexpr std::uint32_t kDeviceA = ipv4::FromOctets({10, 213, 77, 21});
constexpr std::uint32_t kDeviceB = ipv4::FromOctets({10, 213, 77, 22});

// As many devices as the page lists, on addresses of their own beside the two above:
// 10.213.78.1 and on.
std::vector<std::string> CrowdAddresses() {
    std::vector<std::string> addresses;
    const std::uint32_t first = ipv4::FromOctets({10, 213, 78, 1});
    for (std::uint32_t n = 0; n < CNetConnectPage::kMaxDevices; ++n) {
        addresses.push_back(ipv4::ToDotted(first + n + n / 255));  // skips the .0 addresses
    }
    return addresses;
}

// One switcher-sim inside the devices' namespace.
std::unique_ptr<SimProcess> StartSim(const QString& ns, const char* address, const char* name) {
    // This program sits in the other namespace by the time a simulator starts, and a child process
    // inherits its parent's, so the simulator is launched through "ip netns exec".
    return std::make_unique<SimProcess>(
        std::vector<std::string>{"--udp", address, "--name", name, "--stdin"}, std::string(),
        std::vector<std::string>{"ip", "netns", "exec", ns.toStdString()});
}

// The real socket, with every datagram it sends on record.
class RecordingSocket : public IUdpSocket {
public:
    int Open(std::uint32_t a, std::uint16_t p) override { return real.Open(a, p); }
    void Close() override { real.Close(); }
    bool IsOpen() const override { return real.IsOpen(); }
    bool SetBroadcast(bool on) override { return real.SetBroadcast(on); }
    bool SendTo(std::string_view d, std::uint32_t a, std::uint16_t p) override {
        // The datagram is recorded before the real send and whatever its result, so Count() counts
        // attempts, not deliveries.
        sent.emplace_back(d);
        return real.SendTo(d, a, p);
    }
    void SetReceiveHandler(ReceiveHandler h) override { real.SetReceiveHandler(std::move(h)); }

    // Compares whole datagrams: a different number of spaces makes a different text.
    long Count(const std::string& text) const { return std::count(sent.begin(), sent.end(), text); }

    CUdpSocket real;
    std::vector<std::string> sent;
};

// Keeps the current name and also the history of names, so that a test can tell whether a wrong
// name was shown even for a moment.
class NoMainView : public IMainView {
public:
    void SetNameText(const std::string& text) override {
        name = text;
        shown.push_back(text);
    }
    std::string NameText() const override { return name; }
    void SetNameEditable(bool) override {}
    void SetEditCaption(const std::string&) override {}
    void ShowPage(int) override {}
    std::string name;
    std::vector<std::string> shown;
};

// Only the MAC text is kept. It starts empty, so a non-empty value shows that an answer from the
// device has reached the page.
class RecordingIpView : public IIpConfigView {
public:
    std::uint32_t Address(int) const override { return 0; }
    void SetAddress(int, std::uint32_t) override {}
    void SetAddressesEnabled(bool) override {}
    void SetMacText(const std::string& text) override { mac = text; }
    bool IsDhcpChecked() const override { return false; }
    void SetDhcpChecked(bool) override {}
    std::string mac;
};

// Breaks a construction cycle: the timer host wants its client when it is built, and the page
// wants the timer host. The pointer is filled in SetUp and must be set before the first tick.
struct ForwardTicks : ITimerClient {
    void OnTimer(int id) override { page->OnTimer(id); }
    CNetConnectPage* page = nullptr;
};

class NetworkNamespaceTest : public ::testing::Test {
protected:
    // Runs once for the whole suite. A failure here only stores its reason in skip_, and SetUp
    // then skips each test with that text.
    static void SetUpTestSuite() {
        if (::geteuid() != 0) {
            skip_ = "network namespaces need root (CI runs as root)";
            return;
        }
        // The devices' namespace gets the two fixed addresses and those of the crowd at once,
        // because the namespaces are shared by the tests of the suite.
        QStringList devices{QStringLiteral("10.213.77.21"), QStringLiteral("10.213.77.22")};
        for (const std::string& address : CrowdAddresses()) {
            devices.append(QString::fromStdString(address));
        }
        namespaces_ = std::make_unique<NetworkNamespaces>(kPcAddress, devices, 16);
        if (!namespaces_->Ok()) {
            skip_ = "cannot make network namespaces: " + namespaces_->Error().toStdString();
            return;
        }
        // Keeps a handle on the namespace the program started in, the way back for the teardown.
        // O_CLOEXEC keeps the handle out of the simulators.
        home_ = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        // The ip tool keeps a named network namespace as a file under /run/netns, and opening that
        // file gives the descriptor setns needs.
        const std::string pcPath = "/run/netns/" + namespaces_->Pc().toStdString();
        const int pc = ::open(pcPath.c_str(), O_RDONLY | O_CLOEXEC);
        // setns moves the calling thread only. Sockets this thread makes from here on belong to
        // the new namespace, so this has to come before a fixture opens one.
        if (home_ < 0 || pc < 0 || ::setns(pc, CLONE_NEWNET) != 0) {
            skip_ = "cannot enter the program's network namespace";
        }
        // The thread stays in the namespace without the descriptor, so it can be closed whether or
        // not setns worked.
        if (pc >= 0) {
            ::close(pc);
        }
    }
    static void TearDownTestSuite() {
        // home_ is still -1 when the set-up stopped early. Otherwise the thread goes back before
        // the namespaces are released, so that it is not left inside one of them.
        if (home_ >= 0) {
            ::setns(home_, CLONE_NEWNET);
            ::close(home_);
            home_ = -1;
        }
        namespaces_.reset();
    }

    void SetUp() override {
        // GTEST_SKIP returns from SetUp, so neither the simulators nor the test body run without
        // the namespaces.
        if (!skip_.empty()) {
            GTEST_SKIP() << skip_;
        }
        simA_ = StartSim(namespaces_->Devices(), "10.213.77.21", "HALL-A");
        simB_ = StartSim(namespaces_->Devices(), "10.213.77.22", "HALL-B");
        // A search sent before a simulator listens would go unanswered, so both must report ready
        // first.
        ASSERT_TRUE(simA_->WaitFor("ready")) << simA_->Output();
        ASSERT_TRUE(simB_->WaitFor("ready")) << simB_->Output();
        // The pages are built from dlg_.Context() and so cannot be handed to the dialog's
        // constructor; they are attached here. Only the address and network pages are real, and
        // one quiet page fills the other three places.
        dlg_.AttachPages({quiet_, quiet_, ipPage_, netPage_, quiet_});
        ticks_.page = &netPage_;
        netPage_.InitPage();
    }

    // Opens the socket and searches until both devices answered, as an operator would press
    // "Search Device" again after a lost broadcast.
    void SearchBoth() {
        netPage_.ToggleSocket();
        ASSERT_TRUE(netPage_.IsSocketOpen());
        bool found = false;
        // UDP may lose the broadcast or an answer, so up to three searches are made with 5000 ms
        // for each. qWaitFor runs the event loop, which the real socket needs to deliver answers.
        for (int attempt = 0; attempt < 3 && !found; ++attempt) {
            netPage_.SearchDevice();
            found = QTest::qWaitFor([&] { return netPage_.Devices().size() == 2; }, 5000);
        }
        ASSERT_TRUE(found) << simA_->Output() << simB_->Output();
    }
    // ToggleDevice takes no address, so the address goes into the page's field first, as if typed
    // there.
    void ConnectTo(std::uint32_t address) {
        view_.SetAddress(netctl::kDeviceAddress, address);
        netPage_.ToggleDevice();
    }

    // googletest builds a new fixture object for each test; what the whole suite shares therefore
    // has to be static.
    static inline std::string skip_;
    static inline std::unique_ptr<NetworkNamespaces> namespaces_;
    static inline int home_ = -1;

    // The order of these members matters, as they are built from top to bottom: dlg_ before the
    // pages that use its context, ticks_ before timers_, and the view, socket, host and browser
    // before netPage_. Destruction runs the other way, so netPage_ goes while everything it refers
    // to still exists.
    std::unique_ptr<SimProcess> simA_, simB_;
    ManualUiThread ui_;
    CSerialLink serial_{ui_};
    FakeMessageBoxes boxes_;
    NoMainView mainView_;
    FakePortChoiceView portView_;
    CMainDlg dlg_{serial_, ui_, boxes_, mainView_, portView_};
    QuietPages quiet_;
    RecordingIpView ipView_;
    CIpConfigPage ipPage_{dlg_.Context(), ipView_};
    ForwardTicks ticks_;
    QtTimerHost timers_{ticks_};
    FakeNetConnectView view_;
    RecordingSocket socket_;
    PosixLocalHost host_;
    RecordingUrlOpener browser_;
    CNetConnectPage netPage_{dlg_.Context(), timers_, view_, {socket_, dlg_, host_, browser_}};
};

TEST_F(NetworkNamespaceTest, SearchFindsBothDevices_FromThePcsOwnAddress) {
    // Checked before the search: InitPage alone must have filled in the local address.
    EXPECT_EQ(ipv4::ToDotted(view_.Address(netctl::kLocalAddress)), kPcAddress.toStdString());
    SearchBoth();
    std::vector<std::string> lines;
    for (const auto& device : netPage_.Devices()) {
        // The name is held as an array of bytes, and the cast reads it as text up to its
        // terminating zero.
        lines.push_back(ipv4::ToDotted(device.address) + " " +
                        reinterpret_cast<const char*>(device.name.data()));
    }
    // Either device may answer first, so the order of the lines is left open. The numbers are
    // positions in the list and have a fixed order.
    EXPECT_THAT(lines,
                ::testing::UnorderedElementsAre("10.213.77.21 HALL-A", "10.213.77.22 HALL-B"));
    EXPECT_THAT(view_.numbers, ::testing::ElementsAre("1", "2"));
    // Whichever device came first in the list, its address must be the one offered for connecting.
    EXPECT_EQ(view_.Address(netctl::kDeviceAddress), netPage_.Devices()[0].address);
}

// Answers that arrive together wait in the socket's receive buffer until the page reads them.
// Here every device has answered before the page reads the first answer (as while the window is
// busy repainting): one search of as many devices as the page lists must keep every answer.
TEST_F(NetworkNamespaceTest, SearchOfAsManyDevicesAsThePageLists_ListsEveryOne) {
    // The fixture's two simulators would answer too and take places in a list that holds
    // kMaxDevices entries, so they are stopped before the crowd starts.
    EXPECT_EQ(simA_->Terminate(), 0);
    EXPECT_EQ(simB_->Terminate(), 0);
    std::vector<std::unique_ptr<SimProcess>> crowd;
    for (const std::string& address : CrowdAddresses()) {
        crowd.push_back(std::make_unique<SimProcess>(
            std::vector<std::string>{"--udp", address, "--name", "D-" + address, "--stdin"},
            std::string(),
            std::vector<std::string>{"ip", "netns", "exec", namespaces_->Devices().toStdString()}));
    }
    // Waiting in a loop of its own lets all the simulators start up side by side.
    for (const auto& sim : crowd) {
        ASSERT_TRUE(sim->WaitFor("ready")) << sim->Output();
    }
    netPage_.ToggleSocket();
    ASSERT_TRUE(netPage_.IsSocketOpen());
    // Unlike SearchBoth, this searches once only: a second search could fill in an answer lost
    // from the first and hide the loss.
    netPage_.SearchDevice();
    // No event is handled until every device has sent its answer.
    for (const auto& sim : crowd) {
        ASSERT_TRUE(sim->WaitFor(" -> @ 20 ")) << sim->Output();
    }
    const bool all =
        QTest::qWaitFor([&] { return netPage_.Devices().size() == crowd.size(); }, 5000);
    std::cout << "search of " << crowd.size() << " devices: " << netPage_.Devices().size()
              << " listed\n";
    EXPECT_TRUE(all);
    EXPECT_EQ(view_.numbers.size(), crowd.size());
    // The streamed text is evaluated only when the check fails, so front() is never called on an
    // empty list.
    EXPECT_TRUE(boxes_.shown.empty()) << boxes_.shown.front();
}

TEST_F(NetworkNamespaceTest, Connected_FullStateFillsPages_AndOnlyAMovedStampRereads) {
    SearchBoth();
    ConnectTo(kDeviceA);
    // No event has been handled since ConnectTo, so the toggle itself must have sent this read.
    ASSERT_EQ(socket_.sent.back(), "@ R 0e #");
    ASSERT_TRUE(QTest::qWaitFor([&] { return mainView_.name == "HALL-A"; }, 15000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ipView_.mac.empty(); }, 15000));
    // Equal counts show that the two reads go out together, once per connection or reread.
    EXPECT_EQ(socket_.Count("@ R 40 #"), socket_.Count("@ R 0e #"));

    // Once the first stamp is known, polls alone cause no further full read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return socket_.Count("@ R 52 #") >= 2; }, 15000));
    // The first stamp's answer (and the full read it causes) came a poll period ago.
    const long fullReads = socket_.Count("@ R 0e #");
    const long polls = socket_.Count("@ R 52 #");
    ASSERT_TRUE(QTest::qWaitFor([&] { return socket_.Count("@ R 52 #") >= polls + 1; }, 15000));
    EXPECT_EQ(socket_.Count("@ R 0e #"), fullReads);

    // The command counts from 1 and the routing array from 0: "route 1 3" must end up as
    // routing[0] == 2.
    simA_->Command("route 1 3");
    ASSERT_TRUE(QTest::qWaitFor([&] { return socket_.Count("@ R 0e #") == fullReads + 1; }, 15000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg_.Device().routing[0] == 2; }, 15000));
    // One reread is expected for one change. Two more polls without another show that the new
    // stamp was remembered; had the old one been kept, each answer would look like a change.
    const long pollsAfter = socket_.Count("@ R 52 #");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return socket_.Count("@ R 52 #") >= pollsAfter + 2; }, 15000));
    EXPECT_EQ(socket_.Count("@ R 0e #"), fullReads + 1);
}

TEST_F(NetworkNamespaceTest, WhileConnected_AnotherDevicesDatagramsAreDropped) {
    SearchBoth();
    ConnectTo(kDeviceA);
    ASSERT_TRUE(QTest::qWaitFor([&] { return mainView_.name == "HALL-A"; }, 15000));

    // B's frame is known to be out before A is told to send, so by the time A's new name is shown,
    // B's frame has had its chance to do harm.
    simB_->Command("raw-udp @ 20 49 4d 50 4f 53 54 45 52 #");
    ASSERT_TRUE(simB_->WaitFor("@ 20 49 4d 50"));
    simA_->Command("raw-udp @ 20 48 41 4c 4c 2d 41 32 #");
    ASSERT_TRUE(QTest::qWaitFor([&] { return mainView_.name == "HALL-A2"; }, 15000));
    // Looks at the whole history, because A's later name would have covered up a wrong one.
    EXPECT_THAT(mainView_.shown, ::testing::Not(::testing::Contains("IMPOSTER")));

    netPage_.ToggleSocket();  // closing the socket while connected ends the link
    EXPECT_EQ(dlg_.Links().networkOn, 0);
    EXPECT_FALSE(dlg_.SendFrame("@ R 04 #"));
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // The event loop, the socket and the timers need an application object, so it has to exist
    // before the tests run.
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
