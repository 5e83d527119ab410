/*
 * Checks that QtPortWatcher calls back both for events from a device source and for changes in the
 * port directory. Each test counts the calls in a lambda and waits through ProcessUntil for the
 * expected number. The eventfd behind the fake source lets a test raise an event and see, through
 * a shared counter, when it was taken.
 */
#include "common/qt/QtPortWatcher.h"

#include <gtest/gtest.h>
#include <sys/eventfd.h>

#include <QCoreApplication>
#include <cstdint>
#include <filesystem>

#include "common/serial/PortMap.h"
#include "common/serial/UniqueFd.h"
#include "tests/support/ProcessUntil.h"
#include "tests/support/Pty.h"

namespace {

// Stands in for udev: the test writes to its descriptor as udev would send an event.
class FakeEvents : public IPortEventSource {
public:
    explicit FakeEvents(int& taken) : taken_(taken) {}
    int Fd() const override { return fd_.Get(); }
    bool TakeEvents() override {
        std::uint64_t count = 0;
        // A read returns the eventfd's sum and resets it, so two unread sends come back as one 2;
        // with nothing pending the non-blocking read fails.
        const bool any = ::read(fd_.Get(), &count, sizeof count) == sizeof count;
        taken_ += any ? static_cast<int>(count) : 0;
        return any;
    }
    void Send() const {
        const std::uint64_t one = 1;
        ASSERT_EQ(::write(fd_.Get(), &one, sizeof one), static_cast<ssize_t>(sizeof one));
    }

private:
    UniqueFd fd_{::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)};
    int& taken_;
};

TEST(QtPortWatcher, BurstOfDeviceEvents_IsOneCall) {
    TempPortDirectory ports;
    int taken = 0;
    auto events = std::make_unique<FakeEvents>(taken);
    FakeEvents& source = *events;
    int calls = 0;
    QtPortWatcher watcher([&] { ++calls; }, std::move(events));
    for (int i = 0; i < 3; ++i) {
        source.Send();
        // Waiting here keeps the eventfd from merging the sends, so three separate events must end
        // in one call.
        ASSERT_TRUE(ProcessUntil([&] { return taken == i + 1; }));
    }
    EXPECT_TRUE(ProcessUntil([&] { return calls == 1; }));
    source.Send();
    EXPECT_TRUE(ProcessUntil([&] { return calls == 2; }));
}

TEST(QtPortWatcher, PortDirectoryChanges_AlsoWhenItIsMadeOnlyLater) {
    TempPortDirectory ports;
    int calls = 0;
    // Without an event source, only the directory can cause calls.
    QtPortWatcher watcher([&] { ++calls; }, nullptr);
    Pty device;
    ASSERT_TRUE(portmap::Register(2, device.SlavePath()));  // makes the directory, and com2
    ASSERT_TRUE(ProcessUntil([&] { return calls == 1; }));
    ASSERT_TRUE(portmap::Register(3, device.SlavePath()));
    EXPECT_TRUE(ProcessUntil([&] { return calls == 2; }));
    portmap::Unregister(3, device.SlavePath());
    EXPECT_TRUE(ProcessUntil([&] { return calls == 3; }));
}

}  // namespace
