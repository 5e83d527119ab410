#include "control/network/CUdpSocket.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <cerrno>
#include <string>
#include <vector>

#include "control/network/Ipv4Address.h"

namespace {

using ::testing::ElementsAre;

constexpr std::uint32_t kLoopback = ipv4::FromOctets({127, 0, 0, 1});

struct Received {
    std::string data;
    std::uint32_t sender;
    std::uint16_t port;
};

class UdpSocketTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(a.Open(kLoopback, 0), 0);
        ASSERT_EQ(b.Open(kLoopback, 0), 0);
        b.SetReceiveHandler(
            [this](std::string_view data, std::uint32_t sender, std::uint16_t port) {
                received.push_back({std::string(data), sender, port});
            });
    }
    bool WaitFor(std::size_t count) {
        return QTest::qWaitFor([&] { return received.size() >= count; }, 10000);
    }

    CUdpSocket a, b;
    std::vector<Received> received;
};

TEST_F(UdpSocketTest, DatagramsArriveWholeWithTheirSender) {
    const std::string binary("@ 20\0\xff #", 8);
    const std::string large(3000, 'x');  // larger than the page takes; the socket hands it on
    ASSERT_TRUE(a.SendTo(binary, kLoopback, b.LocalPort()));
    ASSERT_TRUE(a.SendTo("", kLoopback, b.LocalPort()));
    ASSERT_TRUE(a.SendTo(large, kLoopback, b.LocalPort()));
    ASSERT_TRUE(WaitFor(3));
    EXPECT_EQ(received[0].data, binary);
    EXPECT_EQ(received[0].sender, kLoopback);
    EXPECT_EQ(received[0].port, a.LocalPort());
    EXPECT_EQ(received[1].data, "");
    EXPECT_EQ(received[2].data.size(), large.size());
}

TEST_F(UdpSocketTest, HandlerThatClosesTheSocket_GetsNoFurtherDatagram) {
    b.SetReceiveHandler([this](std::string_view data, std::uint32_t, std::uint16_t) {
        received.push_back({std::string(data), 0, 0});
        b.Close();
    });
    a.SendTo("one", kLoopback, b.LocalPort());
    a.SendTo("two", kLoopback, b.LocalPort());
    ASSERT_TRUE(WaitFor(1));
    QTest::qWait(100);  // lets a wrong second delivery show itself
    EXPECT_EQ(received.size(), 1u);
    EXPECT_FALSE(b.IsOpen());
}

TEST_F(UdpSocketTest, OpenFailures_ReportTheSystemErrorNumber) {
    CUdpSocket c;
    EXPECT_EQ(c.Open(kLoopback, b.LocalPort()), EADDRINUSE);
    EXPECT_EQ(c.Open(ipv4::FromOctets({192, 0, 2, 1}), 0), EADDRNOTAVAIL);  // not on this PC
    EXPECT_FALSE(c.IsOpen());
}

TEST_F(UdpSocketTest, ClosedSocket_SendsNothingAndReopens) {
    CUdpSocket c;
    EXPECT_FALSE(c.SendTo("x", kLoopback, b.LocalPort()));
    EXPECT_FALSE(c.SetBroadcast(true));
    ASSERT_EQ(c.Open(kLoopback, 0), 0);
    EXPECT_TRUE(c.SetBroadcast(true));
    c.Close();
    EXPECT_FALSE(c.SendTo("x", kLoopback, b.LocalPort()));
    ASSERT_EQ(c.Open(kLoopback, 0), 0);
    EXPECT_TRUE(c.SendTo("again", kLoopback, b.LocalPort()));
    ASSERT_TRUE(WaitFor(1));
    EXPECT_EQ(received[0].data, "again");
    EXPECT_EQ(received.size(), 1u);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
