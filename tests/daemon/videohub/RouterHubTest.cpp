// The router protocol front end over loopback TCP in this process: a real site hub with its
// SQLite file in a temporary folder, a switcher-sim on loopback UDP, and clients written from the
// protocol's description, well-behaved and not.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QJsonObject>
#include <QTest>
#include <cerrno>
#include <memory>
#include <regex>

#include "daemon/HeadlessDeviceLink.h"
#include "daemon/hub/SiteDevice.h"
#include "daemon/hub/SiteHub.h"
#include "daemon/videohub/RouterPort.h"
#include "tests/daemon/videohub/RouterClient.h"
#include "tests/support/FreePort.h"
#include "tests/support/PrivateLoopback.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TempDir.h"

namespace {

using namespace std::chrono_literals;
using Block = RouterClient::Block;

constexpr int kPollMs = 5000;     // a console change is seen within a poll period or two
constexpr int kSilentMs = 40000;  // a silent device: the wait for its answer and the retries

class RouterHubTest : public ::testing::Test {
protected:
    // The order counts: the sim must be ready before the hub looks for it, and the port opens only
    // once the device's state is known, so that a client's prelude shows a device that is present.
    void SetUp() override {
        // Set first, as the environment only matters to what is started after it.
        setenv("XDG_RUNTIME_DIR", home_.Root().c_str(), 1);
        sim_ = std::make_unique<SimProcess>(
            std::vector<std::string>{"--udp", address_, "--udp-port", std::to_string(simPort_),
                                     "--name", "Rack A"},
            home_.Root());
        ASSERT_TRUE(sim_->WaitFor("ready"));
        // The console counts from 1 and the protocol from 0, so this is "2 4" to a client. Tests
        // below rely on output 2 showing input 4.
        sim_->Command("route 3 5");  // before the hub reads it

        SiteHub::Settings settings;
        DeviceConfig rack;
        rack.id = "rack";
        rack.link = "udp:" + address_ + ":" + std::to_string(simPort_);
        settings.devices.push_back(rack);
        settings.databasePath = home_.Path("site.db");
        std::string error;
        hub_ = SiteHub::Open(settings, HeadlessDeviceLink::Factory(), error);
        ASSERT_TRUE(hub_) << error;
        // Differs from the sim's own name, "Rack A", so the prelude test can tell which of the two
        // is shown.
        ASSERT_TRUE(
            hub_->SetDisplayName({"configuration", "configuration", {}, true}, "rack", "Main hall")
                .ok());
        hub_->Start();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const SiteDevice* device = hub_->Device("rack");
                return device->IsOnline() && !device->State().isEmpty();
            },
            20000));
        port_ = Listen(Role::Operator);
    }

    // The port holds a reference to the hub, so it goes first.
    void TearDown() override {
        port_.reset();
        // TearDown() also runs when an assertion in SetUp() failed, and then there may be no hub.
        if (hub_) {
            hub_->Stop();
        }
    }

    std::unique_ptr<RouterPort> Listen(Role role) {
        // Port 0 lets the system choose a free port, so clients have to ask ListeningPort() for
        // the number.
        auto port =
            std::make_unique<RouterPort>(*hub_, RouterPort::Settings{"rack", "127.0.0.1", 0, role});
        EXPECT_EQ(port->Start(), "");
        return port;
    }

    // A client that has read its prelude.
    std::unique_ptr<RouterClient> Connect(RouterPort& port) {
        // With the prelude out of the way, the next block a test reads is normally the answer to
        // its own request.
        auto client = std::make_unique<RouterClient>(port.ListeningPort());
        EXPECT_TRUE(client->Connected());
        EXPECT_TRUE(client->Prelude());
        return client;
    }
    std::unique_ptr<RouterClient> Connect() { return Connect(*port_); }

    // The sim's routes (0-based) as its console's "state" prints them.
    std::map<int, std::string> SimRoutes() {
        sim_->Command("state");
        EXPECT_TRUE(sim_->WaitFor("change stamp"));
        const std::string output = sim_->Output();
        std::map<int, std::string> routes;
        // One digit each is enough for the 8 inputs and 8 outputs of this sim.
        const std::regex route(R"( out(\d)<-in(\d))");
        for (auto it = std::sregex_iterator(output.begin(), output.end(), route);
             it != std::sregex_iterator(); ++it) {
            // " out3<-in5" becomes routes[2] = "4", the same counting and form as Items() gives,
            // so the two maps can be compared directly.
            routes[std::stoi((*it)[1]) - 1] = std::to_string(std::stoi((*it)[2]) - 1);
        }
        return routes;  // the last "state" wins, as it comes last
    }
    // Asks the console again and again, since an ACK can reach the client before the sim has
    // switched. An output that isn't printed reads as an empty string and doesn't match.
    bool SimRoutes(int output, int input) {
        return QTest::qWaitFor([&] { return SimRoutes()[output] == std::to_string(input); },
                               kPollMs);
    }

    std::size_t RouteChanges() const {
        std::size_t routes = 0;
        // Only route changes that carry a `by` are counted. The route that SetUp() typed at the
        // sim's console doesn't add to the number, so tests of refused requests can expect 0.
        for (const Change& change : hub_->Model().History({"rack", 0, 0})) {
            routes += change.kind == ChangeKind::Route && change.by != "" ? 1 : 0;
        }
        return routes;
    }

    static std::function<bool(const Block&)> Has(int index, const std::string& value) {
        // Captures by copy, because the returned function is used after the arguments are gone.
        return [=](const Block& block) {
            const auto items = block.Items();
            const auto it = items.find(index);
            return it != items.end() && it->second == value;
        };
    }

    // Members are destroyed in reverse order, so the folder outlives the sim, the hub and the port
    // that use it.
    TempDir home_;
    const std::string address_ = PrivateLoopback();
    const std::uint16_t simPort_ = FreeLoopbackPort(SOCK_DGRAM);
    std::unique_ptr<SimProcess> sim_;
    std::unique_ptr<SiteHub> hub_;
    std::unique_ptr<RouterPort> port_;
};

// The pointer leads into `blocks` and is valid only as long as that vector is. It is null if no
// block has the header.
const Block* Find(const std::vector<Block>& blocks, const std::string& header) {
    for (const Block& block : blocks) {
        if (block.header == header) {
            return &block;
        }
    }
    return nullptr;
}

TEST_F(RouterHubTest, ThePreludeShowsTheSimsRoutesAndTheHubsLabels) {
    std::array<std::string, kSitePorts> inputs{};
    // Only the second input gets a label. The first is left empty, and the prelude is expected to
    // show it as "Input 1".
    inputs[1] = "Apple TV";
    ASSERT_TRUE(hub_->SetLabels({"olivia", "http", {}, false}, "rack", inputs, std::nullopt).ok());

    RouterClient client(port_->ListeningPort());
    ASSERT_TRUE(client.Connected());
    const auto prelude = client.Prelude();
    ASSERT_TRUE(prelude);
    std::vector<std::string> headers;
    for (const Block& block : *prelude) {
        headers.push_back(block.header);
    }
    // Compares the whole list, so a missing block, an extra one or another order fails.
    EXPECT_EQ(headers,
              (std::vector<std::string>{
                  "PROTOCOL PREAMBLE:", "VIDEOHUB DEVICE:", "INPUT LABELS:", "OUTPUT LABELS:",
                  "VIDEO OUTPUT ROUTING:", "VIDEO OUTPUT LOCKS:", "END PRELUDE:"}));
    EXPECT_EQ(prelude->front().lines, std::vector<std::string>{"Version: 2.8"});

    const std::vector<std::string>& device = Find(*prelude, "VIDEOHUB DEVICE:")->lines;
    // The expected ID is the device's network address without colons and in capitals: "0a:1b"
    // would become "0A1B".
    std::string mac = hub_->Device("rack")
                          ->State()
                          .value(u"network")
                          .toObject()
                          .value(u"mac")
                          .toString()
                          .remove(u':')
                          .toUpper()
                          .toStdString();
    for (const std::string& line :
         {std::string("Device present: true"), std::string("Friendly name: Main hall"),
          "Unique ID: " + mac, std::string("Video inputs: 8"), std::string("Video outputs: 8"),
          std::string("Serial ports: 0")}) {
        EXPECT_NE(std::find(device.begin(), device.end(), line), device.end()) << line;
    }
    const auto labels = Find(*prelude, "INPUT LABELS:")->Items();
    EXPECT_EQ(labels.at(0), "Input 1");
    EXPECT_EQ(labels.at(1), "Apple TV");
    EXPECT_EQ(labels.size(), 8u);
    const auto routes = Find(*prelude, "VIDEO OUTPUT ROUTING:")->Items();
    // Compared with what the sim itself prints, not with the hub's view, so a mistake the hub and
    // the port share would show up.
    EXPECT_EQ(routes, SimRoutes());
    EXPECT_EQ(routes.at(2), "4");
    EXPECT_EQ(Find(*prelude, "VIDEO OUTPUT LOCKS:")->Items().at(7), "U");
}

TEST_F(RouterHubTest, ARoutingBlockChangesTheSimAndEveryClientHearsOfIt) {
    auto me = Connect();
    auto other = Connect();
    me->Send("VIDEO OUTPUT ROUTING:\n5 1\n\n");
    // Next() and not WaitFor(): the ACK has to come before the routing block that reports the
    // change.
    const auto ack = me->Next();
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->header, "ACK");
    // The one who asked gets the change as a block too, after the ACK, just like the client that
    // only listens.
    EXPECT_TRUE(me->WaitFor("VIDEO OUTPUT ROUTING:", Has(5, "1")));
    EXPECT_TRUE(other->WaitFor("VIDEO OUTPUT ROUTING:", Has(5, "1")));
    EXPECT_TRUE(SimRoutes(5, 1)) << sim_->Output();

    const std::vector<Change> history = hub_->Model().History({"rack", 0, 1});
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history.back().via, "videohub");
    EXPECT_EQ(history.back().address, me->LocalAddress());
    // The history counts inputs from 1, so input 1 of the protocol is recorded as "2".
    EXPECT_EQ(history.back().after, "2");
    EXPECT_TRUE(history.back().ok);
}

TEST_F(RouterHubTest, ALockShowsOwnToItsClientAndRefusesAnothersRoute) {
    auto me = Connect();
    auto other = Connect();
    me->Send("VIDEO OUTPUT LOCKS:\n2 O\n\n");
    EXPECT_EQ(me->Next()->header, "ACK");
    // The same lock reads differently by connection: "O" for the client that holds it, "L" for the
    // other.
    EXPECT_TRUE(me->WaitFor("VIDEO OUTPUT LOCKS:", Has(2, "O")));
    EXPECT_TRUE(other->WaitFor("VIDEO OUTPUT LOCKS:", Has(2, "L")));
    // The site shows whose it is.
    EXPECT_EQ(hub_->Model().Device("rack")->locks[2]->owner, "videohub " + me->LocalAddress());

    other->Send("VIDEO OUTPUT ROUTING:\n2 7\n\n");
    EXPECT_EQ(other->Next()->header, "NAK");
    // Still the route from SetUp(), so the refused request never reached the sim.
    EXPECT_EQ(SimRoutes()[2], "4");
    EXPECT_EQ(RouteChanges(), 0u);

    // Someone of the HTTP side holding an output is "L" to both.
    ASSERT_TRUE(hub_->Lock({"olivia", "http", {}, false}, "rack", 5).ok());
    EXPECT_TRUE(me->WaitFor("VIDEO OUTPUT LOCKS:", Has(4, "L")));

    me.reset();  // its lock goes with it
    EXPECT_TRUE(other->WaitFor("VIDEO OUTPUT LOCKS:", Has(2, "U")));
    other->Send("VIDEO OUTPUT ROUTING:\n2 7\n\n");
    EXPECT_EQ(other->Next()->header, "ACK");
    EXPECT_TRUE(SimRoutes(2, 7));
}

TEST_F(RouterHubTest, AConsoleChangeOnTheSimReachesEveryClient) {
    std::vector<std::unique_ptr<RouterClient>> clients;
    for (int n = 0; n < 3; ++n) {
        clients.push_back(Connect());
    }
    // Output 8 from input 4 at the console is "7 3" in the protocol.
    sim_->Command("route 8 4");
    for (const auto& client : clients) {
        EXPECT_TRUE(client->WaitFor("VIDEO OUTPUT ROUTING:", Has(7, "3"), 3 * kPollMs));
    }
}

TEST_F(RouterHubTest, PingIsAcknowledgedAndWhatIsMalformedIsRefused) {
    auto client = Connect();
    // Line ends may be "\n" or "\r\n". Refused are an unknown header, a port beyond the 8 there
    // are, a lock word that doesn't exist, and a label line without an index.
    for (const auto& [request, answer] : std::vector<std::pair<std::string, std::string>>{
             {"PING:\n\n", "ACK"},
             {"PING:\r\n\r\n", "ACK"},
             {"HELLO\n\n", "NAK"},
             {"VIDEO OUTPUT ROUTING:\n9 9\n\n", "NAK"},
             {"VIDEO OUTPUT LOCKS:\n1 maybe\n\n", "NAK"},
             {"INPUT LABELS:\nCamera\n\n", "NAK"},
         }) {
        client->Send(request);
        // Each answer is read before the next request goes out, so an answer can't be taken for
        // that of another request.
        const auto block = client->Next();
        ASSERT_TRUE(block) << request;
        EXPECT_EQ(block->header, answer) << request;
    }
    EXPECT_EQ(RouteChanges(), 0u);
}

TEST_F(RouterHubTest, AViewersPortAnswersButChangesNothing) {
    // A second port on the same hub. The role belongs to the port, so what its clients may do is
    // decided by where they connect.
    auto viewers = Listen(Role::Viewer);
    auto client = Connect(*viewers);
    for (const char* request : {"VIDEO OUTPUT ROUTING:\n0 3\n\n", "INPUT LABELS:\n0 Camera\n\n",
                                "VIDEO OUTPUT LOCKS:\n0 O\n\n"}) {
        client->Send(request);
        EXPECT_EQ(client->Next()->header, "NAK") << request;
    }
    // A header without lines is a question and not a change, so a viewer may send it. The answer
    // is an ACK followed by the full block.
    client->Send("OUTPUT LABELS:\n\n");
    EXPECT_EQ(client->Next()->header, "ACK");
    EXPECT_EQ(client->Next()->Items().at(7), "Output 8");
}

TEST_F(RouterHubTest, ADeviceThatLiesOrVanishesNeverLeavesAClientsViewFalse) {
    auto me = Connect();
    auto other = Connect();
    const auto present = [](const std::string& value) {
        // Looks only at the first line of the block, where the presence is given, and takes
        // `value` by copy as the function outlives the call.
        return [value](const Block& block) {
            return !block.lines.empty() && block.lines.front() == "Device present: " + value;
        };
    };

    // A device that answers something else: the route is taken (ACK), then shown as it is.
    ASSERT_TRUE(sim_->Fault("wrong"));
    me->Send("VIDEO OUTPUT ROUTING:\n0 5\n\n");
    // The ACK says only that the request was taken. What the device made of it comes in the
    // routing block that follows.
    EXPECT_EQ(me->Next()->header, "ACK");
    EXPECT_TRUE(me->WaitFor("VIDEO OUTPUT ROUTING:", Has(0, "0"), kSilentMs));
    // Waits a full second for something that must not come: the other client should never be shown
    // the route that didn't happen.
    EXPECT_FALSE(other->WaitFor("VIDEO OUTPUT ROUTING:", Has(0, "5"), 1000));

    // One that goes silent is gone for every client, and refused while gone.
    ASSERT_TRUE(sim_->Fault("silent"));
    EXPECT_TRUE(me->WaitFor("VIDEOHUB DEVICE:", present("false"), kSilentMs));
    EXPECT_TRUE(other->WaitFor("VIDEOHUB DEVICE:", present("false"), kSilentMs));
    me->Send("VIDEO OUTPUT ROUTING:\n0 5\n\n");
    // Other blocks may already be queued ahead of the answer, so this skips to the NAK where
    // Next() could return one of them.
    EXPECT_EQ(me->WaitFor("NAK")->header, "NAK");

    // Back, it is a new device to them: everything again.
    ASSERT_TRUE(sim_->Fault("off"));
    // The two waits must follow the order in which the blocks arrive, because WaitFor() throws
    // away what it passes over.
    for (const auto& client : {me.get(), other.get()}) {
        EXPECT_TRUE(client->WaitFor("VIDEOHUB DEVICE:", present("true"), kSilentMs));
        EXPECT_TRUE(client->WaitFor("VIDEO OUTPUT ROUTING:", Has(0, "0")));
    }
}

// A socket of its own with a small receive buffer that the test never reads.
int NeverReadingClient(quint16 port) {
    // Non-blocking, because a send() that waited for room would hold up this thread's event loop.
    // The caller owns the descriptor and has to close it.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // Has to be set before connect(), as the window offered to the other side is based on it. A
    // small buffer makes unread answers pile up at the server sooner.
    const int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    return fd;
}

TEST_F(RouterHubTest, HostileClientsAreClosedAndTheServiceStaysResponsive) {
    // Stays connected throughout, to show that other clients are still served while the rest of
    // the test misbehaves.
    auto watcher = Connect();

    // A client that writes a byte at a time is served as any other.
    RouterClient slow(port_->ListeningPort());
    ASSERT_TRUE(slow.Connected());
    ASSERT_TRUE(slow.Prelude());
    // The pause lets the server see the text in pieces, so that even "\r" and "\n" can arrive
    // apart. It must answer only when the block is complete.
    for (const char c : std::string("VIDEO OUTPUT ROUTING:\r\n0 6\r\n\r\n")) {
        slow.Send(std::string(1, c));
        QTest::qWait(2);
    }
    EXPECT_EQ(slow.Next()->header, "ACK");
    EXPECT_TRUE(watcher->WaitFor("VIDEO OUTPUT ROUTING:", Has(0, "6")));

    // A line without an end is closed at its bound.
    RouterClient endless(port_->ListeningPort());
    ASSERT_TRUE(endless.Connected());
    endless.Send("INPUT LABELS:\n0 " + std::string(8192, 'a'));
    EXPECT_TRUE(endless.ClosedByServer());

    // A client that asks and asks and never reads is closed once its unread answers pass the
    // bound.
    const std::size_t before = port_->Clients();
    const int fd = NeverReadingClient(port_->ListeningPort());
    ASSERT_TRUE(QTest::qWaitFor([&] { return port_->Clients() == before + 1; }, 5000));
    std::string queries;
    // 200 rounds of two questions are only 6200 bytes, but each question asks for all 8 labels, so
    // the answers grow much faster than the requests.
    for (int n = 0; n < 200; ++n) {
        queries += "INPUT LABELS:\n\nOUTPUT LABELS:\n\n";
    }
    // The condition itself sends, so each look at it adds more questions until the server gives
    // up. MSG_NOSIGNAL makes a send on the closed connection return an error where SIGPIPE would
    // end the test process.
    bool closed = QTest::qWaitFor(
        [&] {
            ::send(fd, queries.data(), queries.size(), MSG_NOSIGNAL);
            return port_->Clients() == before;
        },
        30000);
    ::close(fd);
    EXPECT_TRUE(closed);

    // A hundred clients at once, then connections opened and closed in a loop, some in the middle
    // of a block.
    std::vector<std::unique_ptr<RouterClient>> hundred;
    // All hundred are created before any is waited for, so their connections overlap.
    for (int n = 0; n < 100; ++n) {
        hundred.push_back(std::make_unique<RouterClient>(port_->ListeningPort()));
    }
    for (const auto& client : hundred) {
        ASSERT_TRUE(client->Connected());
        ASSERT_TRUE(client->Prelude());
    }
    for (int n = 0; n < 100; ++n) {
        // Closed at the end of each round by its destructor. Even rounds leave a block without its
        // empty line behind, which must not be carried out or disturb others.
        RouterClient brief(port_->ListeningPort());
        ASSERT_TRUE(brief.Connected());
        if (n % 2 == 0) {
            brief.Send("VIDEO OUTPUT ROUTING:\n1");
        }
        // Gives the event loop a turn in each round, so that openings and closings are handled in
        // between and not all at the end.
        QCoreApplication::processEvents();
    }

    // The service answers, and a route reaches all hundred.
    watcher->Send("PING:\n\n");
    // Routing blocks may be waiting in this client's queue, so the ACK is looked for and not
    // expected first.
    EXPECT_EQ(watcher->WaitFor("ACK")->header, "ACK");
    watcher->Send("VIDEO OUTPUT ROUTING:\n1 4\n\n");
    for (const auto& client : hundred) {
        EXPECT_TRUE(client->WaitFor("VIDEO OUTPUT ROUTING:", Has(1, "4")));
    }
    EXPECT_TRUE(SimRoutes(1, 4));
    hundred.clear();
    // Left are `watcher` and `slow`. The endless and the never reading client are closed, and the
    // brief ones and the hundred are destroyed, so a higher count would mean that the port kept a
    // dead connection.
    EXPECT_TRUE(QTest::qWaitFor([&] { return port_->Clients() == 2; }, 5000)) << port_->Clients();
}

}  // namespace
