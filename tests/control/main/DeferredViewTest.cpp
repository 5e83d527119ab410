// A page not built yet keeps what its logic shows: attached later, the controls show the same as
// controls that were there from the start, and from then on every call reaches them.
#include <gtest/gtest.h>

#include "control/edid/CEdidPage.h"
#include "control/edid/DeferredEdidView.h"
#include "control/edid/EdidControls.h"
#include "control/ipconfig/DeferredIpConfigView.h"
#include "control/network/DeferredNetConnectView.h"
#include "control/system/DeferredSystemView.h"
#include "tests/control/edid/RecordingEdidView.h"
#include "tests/control/ipconfig/FakeIpConfigView.h"
#include "tests/control/network/NetworkFakes.h"
#include "tests/control/system/SystemPageFixture.h"
#include "tests/support/PageFixture.h"

namespace {

// Runs `before` on controls that are there from the start and on a DeferredView that gets its
// controls only then, and `after` on both once it has them; both sets of controls must agree
// (`same`) at each step.
template <class Deferred, class Fake, class Before, class After, class Same>
void ExpectAsIfBuiltFromTheStart(Before before, After after, Same same) {
    // Each set of controls starts blank, so a difference at the end can only come from the path
    // taken: `direct` gets every call itself, `attached` only what the deferred view passes on.
    Fake direct;
    Fake attached;
    Deferred deferred;
    before(direct);
    before(deferred);
    // Attaching has to come after before(deferred). Attached earlier, the calls could go straight
    // through and nothing would test what the deferred view keeps.
    deferred.Attach(attached);
    // This first comparison covers the state handed over by Attach; the one after `after` covers
    // calls made with the controls in place.
    same(direct, attached);
    after(direct);
    after(deferred);
    same(direct, attached);
}

TEST(DeferredView, EdidPage_ReportsAndAWaitBeforeItIsBuilt_ShowOnceBuiltAndTheWaitEnds) {
    // The same page logic, once over controls there from the start, once over a deferred view.
    struct Page : PageEnvironment {
        // `timers` is declared ahead of `page`, so it exists when the page takes it here and is
        // destroyed after the page.
        explicit Page(IEdidView& view) : page(context, timers, view) {
            links.serialOpen = 1;
            timers.SetClient(&page);
        }
        void Before() {
            page.InitPage();
            // The device array counts inputs from 0 while the page counts from 1: element 1 is set
            // for ShowInputSetting(2), and element 4 below for ShowInputSetting(5).
            device.edid[1] = {3, kOptionHdr | kAudio51 | 0x20};
            page.ShowInputSetting(2);
            device.edid[4] = {6, kAudio20};  // a copy mode hides the options
            page.ShowInputSetting(5);
            page.ReadInput(7);  // waiting: the buttons off, "Waiting..." in the status line
        }
        FakeTimerHost timers;
        CEdidPage page;
    };
    RecordingEdidView direct;
    RecordingEdidView attached;
    DeferredEdidView deferred;
    Page withControls(direct);
    Page withDeferred(deferred);
    withControls.Before();
    withDeferred.Before();
    // Nothing links `attached` to either page yet, so whatever it holds after Attach came through
    // the deferred view.
    ASSERT_TRUE(attached.status.empty());

    deferred.Attach(attached);
    EXPECT_EQ(attached.inputs, direct.inputs);
    // back() on an empty vector is undefined, so the test stops here if no status line was handed
    // over. Only the last line is compared, because a view attached late need not see the earlier
    // ones.
    ASSERT_FALSE(attached.status.empty());
    EXPECT_EQ(attached.status.back(), direct.status.back());
    EXPECT_FALSE(attached.At(7).readEnabled);

    // The wait began before the controls existed and ends after. Input 7's read button, off until
    // now, must come back on in controls that never saw the wait begin.
    withControls.page.EndWait();
    withDeferred.page.EndWait();
    EXPECT_EQ(attached.inputs, direct.inputs);
    EXPECT_TRUE(attached.At(7).readEnabled);
    EXPECT_EQ(attached.status.back(), direct.status.back());
}

TEST(DeferredView, IpConfigPage_KeepsAddressesMacAndDhcp_AndReadsAsBlankControlsBefore) {
    DeferredIpConfigView deferred;
    // No controls are attached in this first part, so the deferred view answers from its own
    // state: address 0, incomplete and unticked until something is set.
    EXPECT_EQ(deferred.Address(ipctl::kNetMask), 0u);
    EXPECT_FALSE(deferred.IsAddressComplete(ipctl::kNetMask));
    EXPECT_FALSE(deferred.IsDhcpChecked());
    deferred.SetAddress(ipctl::kNetMask, 0xffffff00);
    EXPECT_EQ(deferred.Address(ipctl::kNetMask), 0xffffff00);
    EXPECT_TRUE(deferred.IsAddressComplete(ipctl::kNetMask));

    const auto same = [](const FakeIpConfigView& a, const FakeIpConfigView& b) {
        EXPECT_EQ(a.addresses, b.addresses);
        EXPECT_EQ(a.enabled, b.enabled);
        EXPECT_EQ(a.mac, b.mac);
        EXPECT_EQ(a.dhcp, b.dhcp);
    };
    ExpectAsIfBuiltFromTheStart<DeferredIpConfigView, FakeIpConfigView>(
        [](IIpConfigView& view) {
            view.SetAddress(ipctl::kHostAddress, 0xc0a8010a);
            view.SetAddress(ipctl::kHostAddress, 0xc0a8010b);
            view.SetAddress(ipctl::kRouterAddress, 0xc0a80101);
            view.SetMacText("00 : 11 : 22 : 33 : 44 : 55");
            view.SetDhcpChecked(true);
            view.SetAddressesEnabled(false);
        },
        [](IIpConfigView& view) {
            // Both settings are turned round after attaching. Were these calls only kept and not
            // passed on, the attached controls would still show DHCP ticked and the addresses off.
            view.SetDhcpChecked(false);
            view.SetAddressesEnabled(true);
        },
        same);
}

TEST(DeferredView, NetworkPage_KeepsTheSearchResultsAndTheirChoice) {
    DeferredNetConnectView deferred;
    // The append has to extend the kept text, not replace it, since the logic reads the list back
    // before any control exists.
    deferred.SetText(netctl::kDeviceList, "searching\r\n");
    deferred.AppendDeviceList("01->IP=127.0.0.5\r\n");
    EXPECT_EQ(deferred.Text(netctl::kDeviceList), "searching\r\n01->IP=127.0.0.5\r\n");
    EXPECT_EQ(deferred.Text(netctl::kLocalPort), "");
    EXPECT_EQ(deferred.Address(netctl::kDeviceAddress), 0u);

    const auto same = [](const FakeNetConnectView& a, const FakeNetConnectView& b) {
        EXPECT_EQ(a.disabled, b.disabled);
        EXPECT_EQ(a.hidden, b.hidden);
        EXPECT_EQ(a.captions, b.captions);
        EXPECT_EQ(a.addresses, b.addresses);
        EXPECT_EQ(a.texts, b.texts);
        EXPECT_EQ(a.numbers, b.numbers);
        EXPECT_EQ(a.selected, b.selected);
    };
    ExpectAsIfBuiltFromTheStart<DeferredNetConnectView, FakeNetConnectView>(
        [](INetConnectView& view) {
            view.SetText(netctl::kLocalPort, "5001");
            view.SetVisible(netctl::kDevicePort, false);
            view.SetEnabled(netctl::kBrowser, false);
            view.SetAddress(netctl::kLocalAddress, 0x7f000001);
            view.SetCaption(netctl::kSocketButton, "Disconnect");
            // This number and its selection belong to a search that is cleared below. If they
            // survived, the attached list would hold "07" ahead of "01".
            view.AddDeviceNumber("07");
            view.SelectDeviceNumber(0);
            view.SetText(netctl::kDeviceList, "");  // a new search starts over
            view.ClearDeviceNumbers();
            for (const char* number : {"01", "02", "03"}) {
                view.AppendDeviceList(std::string(number) + "->IP=127.0.0.9\r\n");
                view.AddDeviceNumber(number);
            }
            // Entries count from 0, so 2 picks "03". It comes after the loop because the entry
            // must exist before it can be chosen, and handing over the state needs the same order.
            view.SelectDeviceNumber(2);
        },
        [](INetConnectView& view) {
            // Adding to the list text and the numbers gives a match only if the three earlier
            // results are already in the attached controls.
            view.AppendDeviceList("04->IP=127.0.0.10\r\n");
            view.AddDeviceNumber("04");
            view.SetEnabled(netctl::kBrowser, true);
        },
        same);
}

TEST(DeferredView, SystemPage_KeepsAnUploadsLogAndProgress_StartedByTheDevice) {
    DeferredSystemView deferred;
    // -1 means that no debug entry is chosen, which differs from entry 0, set further down.
    EXPECT_EQ(deferred.DebugSelection(), -1);
    EXPECT_EQ(deferred.CommandText(), "");
    deferred.SetUploadPath("/tmp/fw.hex");
    EXPECT_EQ(deferred.UploadPath(), "/tmp/fw.hex");

    const auto same = [](const RecordingSystemView& a, const RecordingSystemView& b) {
        EXPECT_EQ(a.command, b.command);
        EXPECT_EQ(a.selection, b.selection);
        EXPECT_EQ(a.debugGroupShown, b.debugGroupShown);
        EXPECT_EQ(a.path, b.path);
        EXPECT_EQ(a.log, b.log);
        EXPECT_EQ(a.progressMax, b.progressMax);
        EXPECT_EQ(a.progressText, b.progressText);
        EXPECT_EQ(a.progressPosition, b.progressPosition);
        EXPECT_EQ(a.figures, b.figures);
    };
    ExpectAsIfBuiltFromTheStart<DeferredSystemView, RecordingSystemView>(
        [](ISystemView& view) {
            view.SetCommandText("@ T 01 #");
            view.ShowDebugGroup(true);
            view.SetDebugSelection(0);
            view.AppendUploadLog("an earlier upload");
            view.ClearUploadLog();
            view.SetUploadPath("/tmp/fw.hex");
            view.AppendUploadLog("Upload start");
            view.AppendUploadLog("Line 1");
            // The range is set before any position. Of the two positions that follow, the last
            // must be the one shown on attaching: 502 of 1004, which is the 50% in its text.
            view.SetProgressRange(1004);
            view.ShowProgress("0% Line:1", 1);
            view.ShowProgress("50% Line:502", 502);
            view.ShowTransferFigures("120 lines/s, 4 s left");
        },
        [](ISystemView& view) {
            // The log now grows to three lines and the position reaches the maximum of 1004, both
            // through the attached controls.
            view.AppendUploadLog("Line 1004");
            view.ShowProgress("100% Line:1004", 1004);
        },
        same);
}

}  // namespace
