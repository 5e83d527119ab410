/*
 * Drives CPortConnection against pseudo-terminals, a fake view and recorded message boxes. A scan,
 * from InitView or ScanPorts, fills the view's list; a test then selects an entry or types text,
 * and ToggleConnection opens that port or, when one is open, closes it. Results are read from the
 * view, from the boxes and from a lock probe on the terminal itself. The connection keeps its
 * state between calls, so a test that connects more than once must disconnect in between.
 */
#include "common/serial/PortConnection.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/FakeMessageBoxes.h"
#include "tests/support/FakePortChoiceView.h"
#include "tests/support/ManualUiThread.h"
#include "tests/support/MemorySettings.h"
#include "tests/support/PortSetup.h"
#include "tests/support/Pty.h"

namespace {

using Texts = std::vector<std::string>;

// Drops the callbacks, since these tests look at the port, the view and the boxes rather than at
// received data.
class NullOwner : public ISerialOwner {
public:
    void OnReceivedChar(int, unsigned) override {}
    void OnPortError(const std::string&) override {}
};

// Whether some program holds the terminal behind `path` now, as the driver holds a port.
bool HeldByAProgram(const std::string& path) {
    const UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    // A flock belongs to one open of the file, so this fresh descriptor conflicts even with a lock
    // held by the test's own process. If the lock is free, the probe takes it and gives it back
    // when fd closes on return. A path that cannot be opened counts as not held.
    return fd.Valid() && ::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0;
}

class PortConnectionTest : public testing::Test {
protected:
    PortSetup ports;
    ManualUiThread ui;
    CSerialLink serial{ui};
    NullOwner owner;
    FakeMessageBoxes boxes;
    FakePortChoiceView view;
    // Declared last because it works on the members above: it is built after them and destroyed
    // before them.
    CPortConnection port{serial, owner, boxes, view, CSerialLink::EV_RXCHAR};
};

// The port list after a scan, and what Connect opens for the entry selected or the text typed.
TEST_F(PortConnectionTest, ScanListsThePortsThatOpen_ConnectOpensTheChosenOne) {
    struct Case {
        const char* what;
        std::vector<unsigned> plugged;      // COM numbers with a device at the scan
        std::optional<unsigned> plugLater;  // one more, after the scan
        // Index into the list, from 0, with -1 for no selection. When all thirty are listed, entry
        // 4 is COM5; when COM3 and COM7 are found, entry 1 is COM7.
        int select;
        // When set, this decides instead of the selection: with COM3 selected and "COM9" typed,
        // COM9 is opened.
        std::optional<std::string> typed;
        Texts listed;                      // empty: all thirty
        std::optional<unsigned> connects;  // the COM number held afterwards
        // An empty text means that no box may appear.
        const char* box;                   // or the box shown
    };
    const Case cases[] = {
        {"none present, entry 5", {}, {}, 4, {}, {}, {}, "Cannot open serial port"},
        {"none present, device comes later", {}, 5, 4, {}, {}, 5, ""},
        {"COM3 and COM7, second entry", {3, 7}, {}, 1, {}, {"COM3", "COM7"}, 7, ""},
        {"COM30", {30}, {}, 0, {}, {"COM30"}, 30, ""},
        {"no selection", {2}, {}, -1, {}, {"COM2"}, {}, "Current Select serial port is invalid!"},
        {"past the found ports",
         {2},
         {},
         1,
         {},
         {"COM2"},
         {},
         "Current Select serial port is invalid!"},
        {"typed COM number not listed", {3}, 9, 0, "COM9", {"COM3"}, 9, ""},
        {"typed in any case with blanks", {3, 7}, {}, 0, "  com 7 ", {"COM3", "COM7"}, 7, ""},
        {"typed COM31",
         {3},
         {},
         0,
         "COM31",
         {"COM3"},
         {},
         "Current Select serial port is invalid!"},
        {"typed COM0", {3}, {}, 0, "COM0", {"COM3"}, {}, "Current Select serial port is invalid!"},
        {"typed number alone",
         {3},
         {},
         0,
         "3",
         {"COM3"},
         {},
         "Current Select serial port is invalid!"},
        {"typed other text",
         {3},
         {},
         0,
         "hello",
         {"COM3"},
         {},
         "Current Select serial port is invalid!"},
        {"typed nothing", {3}, {}, 0, "", {"COM3"}, {}, "Current Select serial port is invalid!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PortSetup setup;  // a fresh port map for each case
        // Points at the terminals that setup owns, so it must not outlive setup.
        std::map<unsigned, Pty*> devices;
        for (const unsigned n : c.plugged) {
            devices[n] = &setup.Plug(n);
        }
        // The boxes, view and connection are shared by the cases, so texts from the case before
        // must go first.
        boxes.shown.clear();
        port.ScanPorts();
        Texts listed;
        for (const auto& entry : view.ports) {
            listed.push_back(entry.caption);
        }
        if (c.listed.empty()) {
            EXPECT_EQ(listed.size(), 30U);
            EXPECT_FALSE(port.PortsFound());
        } else {
            EXPECT_EQ(listed, c.listed);
        }
        EXPECT_EQ(view.selected, 0);
        // The list is already filled and does not show this device; connecting has to look the
        // number up again to find it.
        if (c.plugLater) {
            devices[*c.plugLater] = &setup.Plug(*c.plugLater);
        }
        // Selecting comes before typing so that the typed text is what stands in the view at
        // Connect.
        view.SelectPort(c.select);
        if (c.typed) {
            view.Type(*c.typed);
        }
        port.ToggleConnection();
        EXPECT_EQ(port.Connected(), c.connects.has_value());
        EXPECT_EQ(boxes.shown, *c.box == '\0' ? Texts{} : Texts{c.box});
        for (const auto& [n, pty] : devices) {
            // An empty connects equals no number, so after a refusal no device may be held. With
            // COM3 and COM7 plugged and 7 expected, COM7 must be locked and COM3 free.
            EXPECT_EQ(HeldByAProgram(pty->SlavePath()), c.connects == n) << "COM" << n;
        }
        // Left connected, the next case's toggle would close this port instead of opening its own.
        if (port.Connected()) {
            port.ToggleConnection();
        }
    }
}

TEST_F(PortConnectionTest, TypedDevicePath_OpensThatDeviceWithOrWithoutACOMNumber) {
    Pty& com4 = ports.Plug(4);
    // Never registered under a number, so its path is the one way to reach it.
    Pty unmapped;
    port.ScanPorts();
    for (Pty* device : {&com4, &unmapped}) {
        view.Type(device->SlavePath());
        port.ToggleConnection();
        // The detail text is read only if a box was shown, since back() on an empty vector is
        // undefined.
        ASSERT_TRUE(port.Connected()) << (boxes.shown.empty() ? "" : boxes.details.back());
        EXPECT_TRUE(HeldByAProgram(device->SlavePath()));
        port.ToggleConnection();
    }
    view.Type("/dev/no-such-port");
    port.ToggleConnection();
    // Exactly one box: the two successful connections before it added none.
    EXPECT_EQ(boxes.shown, Texts{"Cannot open serial port"});
    EXPECT_NE(boxes.details.back().find("/dev/no-such-port"), std::string::npos);
}

TEST_F(PortConnectionTest,
       ConnectedState_ShowsInTheControlsAndScanAndSelectionCannotStopDisconnect) {
    Pty& com2 = ports.Plug(2);
    ports.Plug(6);
    port.InitView();
    EXPECT_EQ(view.connectCaption, "Connect");
    EXPECT_TRUE(view.portControlsEnabled);
    port.ToggleConnection();
    ASSERT_TRUE(port.Connected());
    EXPECT_EQ(view.connectCaption, "Disconnect!");
    EXPECT_FALSE(view.portControlsEnabled);

    port.ScanPorts();  // Search is disabled while connected; triggered anyway it does nothing
    // The single fill is the one InitView made.
    EXPECT_EQ(view.portListFills, 1);
    // With no selection a connect would be refused with a box; disconnecting must go by the open
    // port instead.
    view.SelectPort(-1);
    port.ToggleConnection();
    EXPECT_FALSE(port.Connected());
    EXPECT_EQ(view.connectCaption, "Connect");
    EXPECT_TRUE(view.portControlsEnabled);
    EXPECT_FALSE(HeldByAProgram(com2.SlavePath()));  // released at once
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(PortConnectionTest, PortHeldByAnotherProgram_IsNotListed) {
    Pty& com3 = ports.Plug(3);
    ports.Plug(7);
    // A separate open with its own flock stands in for the other program, although it is the same
    // process.
    const UniqueFd other(::open(com3.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK));
    ASSERT_EQ(::flock(other.Get(), LOCK_EX | LOCK_NB), 0);
    port.ScanPorts();
    ASSERT_EQ(view.ports.size(), 1U);
    // The terminal's path differs from run to run, so the entry's own path is filled in; caption
    // and empty note are what is compared.
    EXPECT_EQ(view.ports[0], (PortListEntry{"COM7", view.ports[0].devicePath, ""}));
}

TEST_F(PortConnectionTest, EntryWithoutDevice_ToolTipSaysWhy) {
    // Opening com2 itself for writing would follow a link of that name, so a plain file is made
    // beside it and moved into its place.
    std::ofstream(portmap::PortDirectory() + "/com2.tmp");
    std::filesystem::remove(portmap::PortDirectory() + "/com2");
    std::filesystem::rename(portmap::PortDirectory() + "/com2.tmp",
                            portmap::PortDirectory() + "/com2");
    port.ScanPorts();
    ASSERT_EQ(view.ports.size(), 30U);
    // With all thirty listed, index 1 is COM2 and index 0 is COM1, whose link names a missing
    // target.
    EXPECT_EQ(view.ports[1].devicePath, "");
    EXPECT_NE(view.ports[1].note.find("com2 is not a symbolic link"), std::string::npos);
    EXPECT_NE(view.ports[0].note.find("which does not exist"), std::string::npos);
}

// The remembered port picks up where the last run left off; Search lists afresh from entry 0.
TEST_F(PortConnectionTest, RememberedPort_IsSelectedAtStartOnly_SearchSelectsTheFirstEntry) {
    MemorySettings store;
    store.values["serial/port"] = "7";
    port.RememberPortIn(store);
    ports.Plug(3);
    ports.Plug(7);
    port.InitView();
    // The stored "7" is a COM number, not an index: among COM3 and COM7 it is entry 1.
    EXPECT_EQ(view.selected, 1);
    port.ScanPorts();
    EXPECT_EQ(view.selected, 0) << "Search selects entry 0, not the remembered COM7";

    view.SelectPort(1);
    port.ToggleConnection();
    ASSERT_TRUE(port.Connected());
    EXPECT_EQ(store.values["serial/port"], "7");
    port.ToggleConnection();
    port.ScanPorts();
    EXPECT_EQ(view.selected, 0);

    store.values["serial/port"] = "12";  // no longer listed
    port.InitView();
    // COM12 is not among COM3 and COM7, so the selection falls back to entry 0 without a box.
    EXPECT_EQ(view.selected, 0);
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(PortConnectionTest, RememberedPort_WithNoPortPresent_SelectsItsNumberAmongAllThirty) {
    MemorySettings store;
    store.values["serial/port"] = "12";
    port.RememberPortIn(store);
    port.InitView();
    // No device is present, so all thirty are listed and COM12 stands at index 11.
    EXPECT_EQ(view.selected, 11);
}

}  // namespace

namespace {

Texts Captions(const FakePortChoiceView& view) {
    Texts captions;
    for (const auto& entry : view.ports) {
        captions.push_back(entry.caption);
    }
    return captions;
}

// Adapters plugged in and pulled while the window waits: the list follows, the selected port
// stays selected while it is there, and typed text is not thrown away.
TEST_F(PortConnectionTest, PortsChanged_ListFollowsKeepingTheSelectionAndTypedText) {
    ports.Plug(3);
    // Owned here and registered by hand, so that the test can close this terminal while the others
    // stay.
    auto com7 = std::make_unique<Pty>();
    ASSERT_TRUE(portmap::Register(7, com7->SlavePath()));
    port.ScanPorts();
    view.SelectPort(1);  // COM7

    ports.Plug(5);
    port.PortsChanged();
    EXPECT_EQ(Captions(view), (Texts{"COM3", "COM5", "COM7"}));
    // COM5 pushes COM7 from index 1 to 2; the selection follows the port, not the index.
    EXPECT_EQ(view.PortText(), "COM7");

    com7.reset();  // pulled; its link names nothing (and not a terminal that reuses the name)
    ASSERT_TRUE(portmap::Register(7, portmap::PortDirectory() + "/gone"));
    port.PortsChanged();
    EXPECT_EQ(Captions(view), (Texts{"COM3", "COM5"}));
    // The selected port is gone, so the first entry takes over.
    EXPECT_EQ(view.selected, 0);

    view.Type("COM12");
    ports.Plug(9);
    port.PortsChanged();
    EXPECT_EQ(Captions(view), (Texts{"COM3", "COM5", "COM9"}));
    // COM12 is not in the list, yet the refill leaves the typed text alone.
    EXPECT_EQ(view.PortText(), "COM12");
}

TEST_F(PortConnectionTest, PortsChangedWhileConnected_ListWaitsForDisconnect) {
    ports.Plug(3);
    port.ScanPorts();
    port.ToggleConnection();
    ASSERT_TRUE(port.Connected());
    ports.Plug(4);
    port.PortsChanged();
    EXPECT_EQ(Captions(view), Texts{"COM3"});
    port.ToggleConnection();
    // Disconnecting brings in COM4 without another PortsChanged, and the port just closed stays
    // selected.
    EXPECT_EQ(Captions(view), (Texts{"COM3", "COM4"}));
    EXPECT_EQ(view.PortText(), "COM3");
}

}  // namespace
