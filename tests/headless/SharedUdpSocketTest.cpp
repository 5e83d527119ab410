// Device links that share one UDP socket each get the answers of their own device only.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "control/network/Ipv4Address.h"
#include "headless/PosixUdpSocket.h"
#include "headless/SharedUdpSocket.h"

namespace {

constexpr std::uint32_t kLoopback = ipv4::FromOctets({127, 0, 0, 1});

// A device that answers every datagram with its name, and notes the port it came from.
struct FakeDevice {
    // Port 0 lets the system pick a free port, so several devices can run at once; the tests read
    // it back through LocalPort().
    explicit FakeDevice(std::string name) : name(std::move(name)) {
        EXPECT_EQ(socket.Open(kLoopback, 0), 0);
        socket.SetReceiveHandler(
            [this](std::string_view, std::uint32_t sender, std::uint16_t port) {
                senderPorts.push_back(port);
                // The member has to be named through this: inside the constructor a bare name
                // means the parameter, which has been moved from.
                socket.SendTo(this->name, sender, port);
            });
    }
    std::string name;
    PosixUdpSocket socket;
    std::vector<std::uint16_t> senderPorts;
};

// One link of the shared socket together with what it received. The handler keeps a pointer to the
// probe, so a probe must stay where it was built.
struct LinkProbe {
    explicit LinkProbe(SharedUdpSocket& shared) : link(shared.NewLink()) {
        EXPECT_EQ(link->Open(0, 0), 0);
        link->SetReceiveHandler([this](std::string_view data, std::uint32_t, std::uint16_t) {
            received.emplace_back(data);
        });
    }
    std::unique_ptr<IUdpSocket> link;
    std::vector<std::string> received;
};

// qWaitFor runs the Qt event loop while it waits, which lets the sockets deliver. It gives up
// after 10 seconds and returns false.
bool WaitFor(const std::vector<std::string>& received, std::size_t count) {
    return QTest::qWaitFor([&] { return received.size() >= count; }, 10000);
}

TEST(SharedUdpSocket, EachLinkGetsTheAnswersOfTheDeviceItLastSentTo) {
    const auto shared = SharedUdpSocket::Make();
    FakeDevice hall("hall"), bar("bar");
    LinkProbe toHall(*shared), toBar(*shared), silent(*shared);
    // Hall is asked again after bar, so handing answers to whichever link sent last would put them
    // in the wrong list.
    ASSERT_TRUE(toHall.link->SendTo("?", kLoopback, hall.socket.LocalPort()));
    ASSERT_TRUE(toBar.link->SendTo("?", kLoopback, bar.socket.LocalPort()));
    ASSERT_TRUE(toHall.link->SendTo("?", kLoopback, hall.socket.LocalPort()));
    ASSERT_TRUE(WaitFor(toHall.received, 2));
    ASSERT_TRUE(WaitFor(toBar.received, 1));
    QTest::qWait(50);  // lets a wrong delivery show itself
    EXPECT_EQ(toHall.received, (std::vector<std::string>{"hall", "hall"}));
    EXPECT_EQ(toBar.received, (std::vector<std::string>{"bar"}));
    // This link is open on the same socket but has sent to no device, so no answer belongs to it.
    EXPECT_TRUE(silent.received.empty());
    // Every link sent from the one socket.
    ASSERT_EQ(hall.senderPorts.size(), 2u);
    EXPECT_EQ(hall.senderPorts[0], shared->LocalPort());
    EXPECT_EQ(bar.senderPorts, (std::vector<std::uint16_t>{shared->LocalPort()}));
}

TEST(SharedUdpSocket, ALinkClosedOrGoneGetsNothingAndTheOthersGoOn) {
    const auto shared = SharedUdpSocket::Make();
    FakeDevice hall("hall");
    LinkProbe first(*shared), second(*shared);
    // Held by pointer so that the handler below can destroy it during a delivery.
    auto third = std::make_unique<LinkProbe>(*shared);
    // The first link's handler ends the third link in the middle of the delivery to both.
    first.link->SetReceiveHandler([&](std::string_view data, std::uint32_t, std::uint16_t) {
        first.received.emplace_back(data);
        third.reset();
        first.link->Close();
    });
    // The sends finish before the event loop runs again, so the third probe still exists when its
    // pointer is used here.
    for (auto* probe : {&first, &second, third.get()}) {
        ASSERT_TRUE(probe->link->SendTo("?", kLoopback, hall.socket.LocalPort()));
    }
    // Hall answers three times, and each answer goes to the open links that last sent to it. The
    // second link thus gets three although it sent once, while the first closes itself on its
    // first answer and keeps one.
    ASSERT_TRUE(WaitFor(second.received, 3));
    EXPECT_EQ(first.received, (std::vector<std::string>{"hall"}));
    EXPECT_FALSE(first.link->IsOpen());
    EXPECT_FALSE(first.link->SendTo("?", kLoopback, hall.socket.LocalPort()));
    ASSERT_TRUE(second.link->SendTo("?", kLoopback, hall.socket.LocalPort()));
    ASSERT_TRUE(WaitFor(second.received, 4));
}

TEST(SharedUdpSocket, ClosesWithItsLastLinkAndOpensAgainWithTheNext) {
    const auto shared = SharedUdpSocket::Make();
    FakeDevice hall("hall");
    {
        LinkProbe only(*shared);
        EXPECT_NE(shared->LocalPort(), 0);
        EXPECT_TRUE(only.link->SetBroadcast(false));
        EXPECT_FALSE(only.link->SetBroadcast(true));          // the shared socket never broadcasts
        EXPECT_EQ(only.link->Open(kLoopback, 5000), EINVAL);  // no address of its own
    }
    // Port 0 shows that the shared socket closed when the only link was destroyed at the end of
    // the block.
    EXPECT_EQ(shared->LocalPort(), 0);
    LinkProbe again(*shared);
    ASSERT_TRUE(again.link->SendTo("?", kLoopback, hall.socket.LocalPort()));
    ASSERT_TRUE(WaitFor(again.received, 1));
}

}  // namespace

// The tests need their own main because the Qt event loop requires an application object.
// InitGoogleTest runs first and takes its own options out of argv.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
