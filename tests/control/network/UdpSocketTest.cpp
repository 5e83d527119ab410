// The window's UDP socket (QUdpSocket) and the one of the programs without a window (the system's
// socket calls on Qt Core's loop) keep the same contract.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <cerrno>
#include <string>
#include <vector>

#include "control/network/CUdpSocket.h"
#include "control/network/Ipv4Address.h"
#include "headless/PosixUdpSocket.h"

namespace {

using ::testing::ElementsAre;

constexpr std::uint32_t kLoopback = ipv4::FromOctets({127, 0, 0, 1});

struct Received {
    std::string data;
    std::uint32_t sender;
    std::uint16_t port;
};

// Each test runs once per socket type. The base class depends on the template parameter, which is
// why the tests reach its members through this->.
template <typename Socket>
class UdpSocketTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Port 0 lets the system pick a free port, so test runs cannot collide; LocalPort() then
        // tells which one it was.
        ASSERT_EQ(a.Open(kLoopback, 0), 0);
        ASSERT_EQ(b.Open(kLoopback, 0), 0);
        b.SetReceiveHandler(
            [this](std::string_view data, std::uint32_t sender, std::uint16_t port) {
                // The data is copied, because the view need not outlive the handler's call.
                received.push_back({std::string(data), sender, port});
            });
    }
    // The handler runs from the event loop, which qWaitFor keeps going. A surplus datagram also
    // ends the wait, so tests that care check the exact count themselves.
    bool WaitFor(std::size_t count) {
        return QTest::qWaitFor([&] { return received.size() >= count; }, 10000);
    }

    Socket a, b;
    std::vector<Received> received;
};

using Sockets = ::testing::Types<CUdpSocket, PosixUdpSocket>;
TYPED_TEST_SUITE(UdpSocketTest, Sockets);

TYPED_TEST(UdpSocketTest, DatagramsArriveWholeWithTheirSender) {
    // The explicit length keeps the zero byte and what follows it; without it the string would end
    // after "@ 20".
    const std::string binary("@ 20\0\xff #", 8);
    const std::string large(3000, 'x');  // larger than the page takes; the socket hands it on
    ASSERT_TRUE(this->a.SendTo(binary, kLoopback, this->b.LocalPort()));
    // An empty datagram is valid in UDP and must reach the handler, not be taken for "nothing to
    // read".
    ASSERT_TRUE(this->a.SendTo("", kLoopback, this->b.LocalPort()));
    ASSERT_TRUE(this->a.SendTo(large, kLoopback, this->b.LocalPort()));
    ASSERT_TRUE(this->WaitFor(3));
    EXPECT_EQ(this->received[0].data, binary);
    EXPECT_EQ(this->received[0].sender, kLoopback);
    EXPECT_EQ(this->received[0].port, this->a.LocalPort());
    EXPECT_EQ(this->received[1].data, "");
    EXPECT_EQ(this->received[2].data.size(), large.size());
}

TYPED_TEST(UdpSocketTest, ABurstThatWaitsForTheLoop_ArrivesWholeAndInOrder) {
    // As the answers to a search do: all of them queued before the loop wakes once.
    constexpr int kBurst = 200;
    for (int i = 0; i < kBurst; ++i) {
        ASSERT_TRUE(
            this->a.SendTo("@ 52 " + std::to_string(i) + " #", kLoopback, this->b.LocalPort()));
    }
    ASSERT_TRUE(this->WaitFor(kBurst));
    // The running number in each text makes a lost, repeated or swapped datagram show at its
    // place.
    for (int i = 0; i < kBurst; ++i) {
        EXPECT_EQ(this->received[i].data, "@ 52 " + std::to_string(i) + " #");
    }
}

TYPED_TEST(UdpSocketTest, HandlerThatClosesTheSocket_GetsNoFurtherDatagram) {
    // Replaces the fixture's handler. Both datagrams are sent before the loop runs, so the second
    // may already be waiting when the first one closes the socket.
    this->b.SetReceiveHandler([this](std::string_view data, std::uint32_t, std::uint16_t) {
        this->received.push_back({std::string(data), 0, 0});
        this->b.Close();
    });
    this->a.SendTo("one", kLoopback, this->b.LocalPort());
    this->a.SendTo("two", kLoopback, this->b.LocalPort());
    ASSERT_TRUE(this->WaitFor(1));
    QTest::qWait(100);  // lets a wrong second delivery show itself
    EXPECT_EQ(this->received.size(), 1u);
    EXPECT_FALSE(this->b.IsOpen());
}

TYPED_TEST(UdpSocketTest, OpenFailures_ReportTheSystemErrorNumber) {
    TypeParam c;
    // The fixture's b has held this port since SetUp, so a second bind to it must fail.
    EXPECT_EQ(c.Open(kLoopback, this->b.LocalPort()), EADDRINUSE);
    EXPECT_EQ(c.Open(ipv4::FromOctets({192, 0, 2, 1}), 0), EADDRNOTAVAIL);  // not on this PC
    EXPECT_FALSE(c.IsOpen());
}

TYPED_TEST(UdpSocketTest, ClosedSocket_SendsNothingAndReopens) {
    TypeParam c;
    // This socket was never opened; the same must hold further down for one that was opened and
    // closed.
    EXPECT_FALSE(c.SendTo("x", kLoopback, this->b.LocalPort()));
    EXPECT_FALSE(c.SetBroadcast(true));
    ASSERT_EQ(c.Open(kLoopback, 0), 0);
    EXPECT_TRUE(c.SetBroadcast(true));
    c.Close();
    EXPECT_FALSE(c.SendTo("x", kLoopback, this->b.LocalPort()));
    ASSERT_EQ(c.Open(kLoopback, 0), 0);
    EXPECT_TRUE(c.SendTo("again", kLoopback, this->b.LocalPort()));
    ASSERT_TRUE(this->WaitFor(1));
    EXPECT_EQ(this->received[0].data, "again");
    // Had either "x" gone out, it would have arrived ahead of "again" or beside it.
    EXPECT_EQ(this->received.size(), 1u);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Both socket types deliver through Qt's event loop, which needs the application object.
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
