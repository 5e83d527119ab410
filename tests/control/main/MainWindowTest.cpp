/*
 * Runs the whole main window against simulated serial devices and checks both what the widgets
 * show and what the devices receive. The fixture owns the ports and the window; a test adds
 * devices, opens the window, then clicks or types, finding controls by their numeric object names.
 * Replies arrive through the event loop, so tests wait for them, while effects that must be
 * immediate are checked without processing events. Other tests cover pages built after the first
 * paint, settings kept between windows, and a start that fails before there is a window.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include "common/qt/DelayedToolTip.h"
#include "control/edid/EdidControls.h"
#include "control/main/CAppMain.h"
#include "control/main/MainWindow.h"
#include "tests/control/main/ShowWindow.h"
#include "tests/support/FindWidget.h"
#include "tests/support/PortFixture.h"

namespace {

QStringList Entries(QComboBox& combo) {
    QStringList entries;
    for (int i = 0; i < combo.count(); ++i) {
        entries << combo.itemText(i);
    }
    return entries;
}

// Both ends are included, giving the thirty names the list falls back to when no port is found.
QStringList Com1ToCom30() {
    QStringList all;
    for (int n = 1; n <= 30; ++n) {
        all << QStringLiteral("COM%1").arg(n);
    }
    return all;
}

class MainWindowTest : public ::testing::Test {
protected:
    // The window scans the ports when it is built, so devices are added before.
    MainWindow& Open() {
        // When called again, this builds the new window before the assignment destroys the old
        // one, so a test that restarts the program resets `window_` first.
        window_ = std::make_unique<MainWindow>();
        EXPECT_TRUE(ShowWindow(*window_));
        return *window_;
    }
    // The lookups here and below dereference `window_` on each call, so they work only while a
    // window exists.
    QComboBox& Ports() { return Find<QComboBox>(*window_, "1000"); }
    QPushButton& Search() { return Find<QPushButton>(*window_, "1106"); }
    QPushButton& ConnectButton() { return Find<QPushButton>(*window_, "1001"); }
    QLineEdit& NameBox() { return Find<QLineEdit>(*window_, "1081"); }

    // `entry` is a position in the list, not a COM number: with COM3 and COM7 listed, 1 means
    // COM7. The same button disconnects when a port is already open.
    void Connect(int entry) {
        Ports().setCurrentIndex(entry);
        QTest::mouseClick(&ConnectButton(), Qt::LeftButton);
    }

    // Declared before `window_` so that it is destroyed after it: the window can still let go of
    // its port while the simulated devices exist.
    PortFixture ports_;
    std::unique_ptr<MainWindow> window_;
};

TEST_F(MainWindowTest, StartUp_ShowsCaptionGroupsTabsAndLockedNameBoxDisconnected) {
    auto& window = Open();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("HDMI 2.0 8*8 Matrix"));
    EXPECT_FALSE(window.windowIcon().isNull());
    QStringList groups;
    // Looking at direct children only keeps group boxes inside the tab pages out of the list.
    for (auto* group : window.findChildren<QGroupBox*>(Qt::FindDirectChildrenOnly)) {
        groups << group->title();
    }
    EXPECT_EQ(groups, QStringList({QStringLiteral("COM Setting"), QStringLiteral("Device Name")}));

    auto& tabs = Find<QTabWidget>(window, "1002");
    QStringList texts;
    for (int i = 0; i < tabs.count(); ++i) {
        texts << tabs.tabText(i);
    }
    EXPECT_EQ(texts, QStringList({QStringLiteral("Port Set"), QStringLiteral("EDID Config"),
                                  QStringLiteral("IP Config"), QStringLiteral("Net Config"),
                                  QStringLiteral("System Config")}));
    EXPECT_EQ(tabs.currentIndex(), 0);

    EXPECT_EQ(ConnectButton().text(), QStringLiteral("Connect"));
    EXPECT_TRUE(Ports().isEnabled());
    EXPECT_TRUE(Search().isEnabled());
    EXPECT_FALSE(NameBox().isEnabled());
    EXPECT_TRUE(NameBox().text().isEmpty());
    EXPECT_EQ(NameBox().toolTip(), QStringLiteral("Input Max Size:16"));
    auto* hint = NameBox().findChild<DelayedToolTip*>();
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->DelayMs(), 300);
    EXPECT_EQ(Find<QPushButton>(window, "1040").text(), QStringLiteral("Get"));
    EXPECT_EQ(Find<QPushButton>(window, "1039").text(), QStringLiteral("Edit"));

    // Only the selected tab's page is shown.
    tabs.setCurrentIndex(3);
    // isVisible() also depends on the parents being shown, so this loop needs the window that
    // Open() has put on screen.
    for (int i = 0; i < tabs.count(); ++i) {
        EXPECT_EQ(tabs.widget(i)->isVisible(), i == 3) << i;
    }
}

// The device's full state: input 3 on every output, every input's EDID at mode 2 with 3D.
void FeedFullState(MainWindow& window) {
    // The frame carries eight groups of three bytes and then sixteen zero bytes, 40 after the 0e.
    std::string full = "@ 0e";
    for (int output = 1; output <= 8; ++output) {
        full += " 02 02 01";
    }
    for (int i = 0; i < 16; ++i) {
        full += " 00";
    }
    // The characters go straight to the dialog, so the state can be fed with no port open and
    // before the window is shown.
    for (const char c : full + " #") {
        window.Dialog().FeedChar(static_cast<unsigned char>(c));
    }
}

TEST_F(MainWindowTest, HiddenPages_AreBuiltAfterTheFirstPaintWithoutChangingTheWindowsSize) {
    // Open() is not used here, because the test must look at PagesBuilt() right after show(),
    // before any events are processed.
    window_ = std::make_unique<MainWindow>();
    window_->show();
    EXPECT_FALSE(window_->PagesBuilt());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    const QSize firstPainted = window_->size();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window_->PagesBuilt(); }));
    // Layout work still queued by the page building is done before the sizes are compared.
    QApplication::processEvents();
    EXPECT_EQ(window_->size(), firstPainted);
}

TEST_F(MainWindowTest, PageShownBeforeItWasBuilt_ShowsWhatTheDeviceReportedAndTakesTheFocus) {
    window_ = std::make_unique<MainWindow>();
    FeedFullState(*window_);
    window_->show();
    ASSERT_FALSE(window_->PagesBuilt());
    // Focus belongs to the active window, so without this focusWidget() could not report the
    // controls checked here.
    QApplication::setActiveWindow(window_.get());  // at once, before any paint
    auto& tabs = Find<QTabWidget>(*window_, "1002");
    auto& status = Find<QPushButton>(*tabs.widget(0), "1023");  // the routing page's "Status"
    status.setFocus();

    // Ctrl+Tab moves the tab widget from tab 0 to tab 1. No event loop runs in between, so the
    // EDID page has to be built by the switch itself.
    QTest::keyClick(&status, Qt::Key_Tab, Qt::ControlModifier);

    ASSERT_EQ(tabs.currentIndex(), 1);
    QWidget& edid = *tabs.widget(1);
    const EdidInputControls& input1 = kEdidInputs[0];
    auto& modes = Find<QComboBox>(edid, std::to_string(input1.modeListId).c_str());
    // The mode comes from the 02 and the ticked box from the 01 in the frame fed before this page
    // had any controls.
    EXPECT_EQ(modes.currentIndex(), 2);
    EXPECT_TRUE(Find<QCheckBox>(edid, std::to_string(input1.boxIds[1]).c_str()).isChecked());
    // Focus must land on a control that did not exist when the key was pressed.
    EXPECT_EQ(QApplication::focusWidget(), &modes);
}

TEST_F(MainWindowTest, NoPorts_ListsCom1ToCom30AndConnectingAMissingOneSaysSo) {
    Open();
    EXPECT_EQ(Entries(Ports()), Com1ToCom30());
    Connect(4);  // COM5
    EXPECT_EQ(ports_.boxes, std::vector<std::string>{"Cannot open serial port"});
    EXPECT_EQ(ConnectButton().text(), QStringLiteral("Connect"));
    EXPECT_TRUE(Ports().isEnabled());
}

TEST_F(MainWindowTest, Com3AndCom7_ListsBothWithTheirDevicesAndSecondEntryConnectsCom7) {
    auto& com3 = ports_.AddDevice(3);
    auto& com7 = ports_.AddDevice(7);
    Open();
    EXPECT_EQ(Entries(Ports()), QStringList({QStringLiteral("COM3"), QStringLiteral("COM7")}));
    EXPECT_EQ(Ports().itemData(1, Qt::ToolTipRole).toString().toStdString(), com7.Path());

    Connect(1);
    // Connecting sends this request with nothing else pressed. The log and the status field below
    // both name it, the log with a line end added.
    EXPECT_TRUE(com7.Receive("@ R 0e #"));
    EXPECT_TRUE(Find<QPlainTextEdit>(*window_, "1042")
                    .toPlainText()
                    .endsWith(QStringLiteral("Get All Ports \n")));
    EXPECT_EQ(Find<QLineEdit>(*window_, "1069").text(), QStringLiteral("Get All Ports "));
    // Nothing may have gone to the first entry's device, which shows that the selected port was
    // the one opened.
    EXPECT_TRUE(com3.Received().empty());
    EXPECT_TRUE(ports_.boxes.empty());
    EXPECT_EQ(ConnectButton().text(), QStringLiteral("Disconnect!"));
    EXPECT_EQ(ConnectButton().accessibleName(), QStringLiteral("Disconnect serial port"));
    EXPECT_FALSE(Ports().isEnabled());
    EXPECT_FALSE(Search().isEnabled());
    EXPECT_FALSE(com7.FreeForAnotherProgram());
}

TEST_F(MainWindowTest, Com30_CanBeSelectedAndConnected) {
    auto& com30 = ports_.AddDevice(30);
    Open();
    EXPECT_EQ(Entries(Ports()), QStringList({QStringLiteral("COM30")}));
    Connect(0);
    EXPECT_TRUE(com30.Receive("@ R 0e #"));
}

TEST_F(MainWindowTest, Disconnect_FreesThePortAtOnceAndReenablesPortChoice) {
    auto& com2 = ports_.AddDevice(2);
    Open();
    Connect(0);
    ASSERT_TRUE(com2.Receive("@ R 0e #"));
    // The request was awaited first, so the link is known to be working before this click ends it.
    QTest::mouseClick(&ConnectButton(), Qt::LeftButton);
    // No events are processed after the click, so the port must be released within it.
    EXPECT_TRUE(com2.FreeForAnotherProgram());
    EXPECT_EQ(ConnectButton().text(), QStringLiteral("Connect"));
    EXPECT_TRUE(Ports().isEnabled());
    EXPECT_TRUE(Search().isEnabled());
}

TEST_F(MainWindowTest, SearchWhileConnected_IsDisabledAndChangesNothingWhenTriggered) {
    auto& com4 = ports_.AddDevice(4);
    Open();
    Connect(0);
    ASSERT_TRUE(com4.Receive("@ R 0e #"));
    ports_.AddDevice(9);  // would be listed by a scan
    EXPECT_FALSE(Search().isEnabled());
    // The disabled button would ignore a click, so the scan is called directly. COM9 staying out
    // of the list shows that it did nothing.
    window_->Dialog().ScanPorts();
    EXPECT_EQ(Entries(Ports()), QStringList({QStringLiteral("COM4")}));
    EXPECT_FALSE(com4.FreeForAnotherProgram());  // the probe left the open port alone
}

// Links added to and taken from the port directory while the window runs: the list follows
// without a press of Search, and the selected port stays selected.
TEST_F(MainWindowTest, PortLinksAddedAndRemoved_ListFollowsKeepingTheSelection) {
    ports_.AddDevice(4);
    ports_.AddDevice(8);
    Open();
    Ports().setCurrentIndex(1);
    // COM2 sorts ahead of the others and moves COM8 from index 1 to 2, so the selection has to
    // follow the name, not the index. Removing COM4 moves it back to 1.
    ports_.AddDevice(2);
    ASSERT_TRUE(ProcessUntil([&] { return Ports().count() == 3; }));
    EXPECT_EQ(Entries(Ports()), QStringList({QStringLiteral("COM2"), QStringLiteral("COM4"),
                                             QStringLiteral("COM8")}));
    EXPECT_EQ(Ports().currentText(), QStringLiteral("COM8"));
    ports_.RemoveDevice(4);
    ASSERT_TRUE(ProcessUntil([&] { return Ports().count() == 2; }));
    EXPECT_EQ(Ports().currentText(), QStringLiteral("COM8"));
}

// The monitor thread is waiting for a byte to be handled when the window goes, and the last tab
// is the one shown, so that taking the pages down moves the selection.
TEST_F(MainWindowTest, ClosedWhileBytesArriveOnAnOpenPort_FreesThePortAtOnce) {
    auto& com1 = ports_.AddDevice(1);
    Open();
    Connect(0);
    ASSERT_TRUE(com1.Receive("@ R 0e #"));
    Find<QTabWidget>(*window_, "1002").setCurrentIndex(4);
    std::string names;
    // Fifty frames keep bytes arriving after the first has been shown, which is all the wait below
    // requires.
    for (int i = 0; i < 50; ++i) {
        names += "@ 20 4c 6f 62 62 79 00 00 00 00 00 00 00 00 00 00 00 #";
    }
    com1.Send(names);
    ASSERT_TRUE(ProcessUntil([&] { return NameBox().text() == QStringLiteral("Lobby"); }));
    // The window is destroyed with the port still open and no disconnect first; the next line
    // allows no time for a delayed release.
    window_.reset();
    EXPECT_TRUE(com1.FreeForAnotherProgram());
    QApplication::processEvents();  // bytes posted before the close find no window
}

TEST_F(MainWindowTest, NameReplyFromTheDevice_ShowsInTheNameBox) {
    auto& com1 = ports_.AddDevice(1);
    Open();
    Connect(0);
    ASSERT_TRUE(com1.Receive("@ R 0e #"));
    com1.Send("@ 20 4c 6f 62 62 79 00 00 00 00 00 00 00 00 00 00 00 #");
    // The reply has to travel through the port and the event loop, so the test processes events
    // until it shows. The zero bytes after the name must not appear in the box.
    EXPECT_TRUE(ProcessUntil([&] { return NameBox().text() == QStringLiteral("Lobby"); }));
    EXPECT_EQ(NameBox().accessibleName(), QStringLiteral("Lobby"));
}

TEST_F(MainWindowTest, EditedName_IsWrittenPaddedOnSaveAndLock) {
    auto& com1 = ports_.AddDevice(1);
    Open();
    Connect(0);
    ASSERT_TRUE(com1.Receive("@ R 0e #"));
    auto& edit = Find<QPushButton>(*window_, "1039");
    // The first click unlocks the box and the second, on the same button, sends the name and locks
    // it again.
    QTest::mouseClick(&edit, Qt::LeftButton);
    EXPECT_TRUE(NameBox().isEnabled());
    EXPECT_EQ(edit.text(), QStringLiteral("Save&Lock"));
    NameBox().setText(QStringLiteral("Hall"));
    QTest::mouseClick(&edit, Qt::LeftButton);
    // "Hall" is 48 61 6c 6c, followed by twelve spaces (20) to make sixteen bytes. The first 20,
    // after the T, belongs to the command. The box itself keeps the name without padding.
    EXPECT_TRUE(com1.Receive("@ T 20 48616c6c20 2020202020 202020 20 20 20 #"));
    EXPECT_FALSE(NameBox().isEnabled());
    EXPECT_EQ(NameBox().text(), QStringLiteral("Hall"));
}

TEST_F(MainWindowTest, NextStart_SelectsTheLastPortAndOpensWhereTheWindowWasClosed) {
    ports_.AddDevice(3);
    ports_.AddDevice(7);
    Open();
    // COM7 is the second entry, so a new window that merely selected the first one would show COM3
    // and fail.
    Connect(1);
    ASSERT_EQ(ConnectButton().text(), QStringLiteral("Disconnect!"));
    QTest::mouseClick(&ConnectButton(), Qt::LeftButton);
    window_->move(37, 21);
    // Taken while the window is still open, as the value the next window must match.
    const QRect closedAt = window_->geometry();
    window_->close();
    window_.reset();

    Open();
    EXPECT_EQ(Ports().currentText(), QStringLiteral("COM7"));
    EXPECT_EQ(window_->geometry(), closedAt);
}

TEST_F(MainWindowTest, NameBox_TakesSixteenTypedCharactersAtMost) {
    Open();
    // The box starts locked and a disabled box takes no keys, so Edit is pressed first.
    QTest::mouseClick(&Find<QPushButton>(*window_, "1039"), Qt::LeftButton);
    NameBox().clear();
    // The text has 19 characters; the first sixteen end with the space after "Room", and "12B" is
    // dropped.
    QTest::keyClicks(&NameBox(), QStringLiteral("Conference Room 12B"));
    EXPECT_EQ(NameBox().text(), QStringLiteral("Conference Room "));
}

TEST_F(MainWindowTest, AboutItemOnF1_ShowsTitleAndYearLinesAndClosesWithOk) {
    auto& window = Open();
    QAction* about = nullptr;
    for (auto* action : window.findChildren<QAction*>()) {
        if (action->text() == QStringLiteral("关于 Lumarix(&A)...")) {
            about = action;
        }
    }
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->shortcut(), QKeySequence(Qt::Key_F1));

    QStringList lines;
    // trigger() blocks while the box is open, so this is queued beforehand and runs inside the
    // box's own event loop. Its click on the button is what lets trigger() return.
    QTimer::singleShot(0, [&] {
        QWidget* box = QApplication::activeModalWidget();
        ASSERT_NE(box, nullptr);
        for (auto* label : box->findChildren<QLabel*>()) {
            if (!label->text().isEmpty()) {
                lines << label->text();
            }
        }
        box->findChild<QPushButton*>(QStringLiteral("1"))->click();
    });
    about->trigger();  // returns once "OK" closed the box
    // Stops the test here unless both lines were collected, as they are indexed next.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Lumarix"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].contains(QStringLiteral("2026"))) << lines[1].toStdString();
}

TEST(CAppMain, SocketLayerFailure_SaysSoAndEndsWithoutAWindow) {
    std::vector<std::string> boxes;
    // The hook answers in place of a real modal box, which would wait for a click that never
    // comes.
    QtMessageBoxes::SetExecHookForTests([&](QDialog& dialog) {
        boxes.push_back(qobject_cast<QMessageBox*>(&dialog)->text().toStdString());
        return int{QMessageBox::Ok};
    });
    // The function passed in reports that the socket layer failed to start; Run() must then return
    // a non-zero code.
    EXPECT_NE(CAppMain([] { return false; }).Run(), 0);
    // The hook refers to the local `boxes` and would outlive it, so it is cleared before the test
    // ends.
    QtMessageBoxes::SetExecHookForTests({});
    EXPECT_EQ(boxes, std::vector<std::string>{"Socket Init Fail!"});
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty() ||
                std::none_of(QApplication::topLevelWidgets().begin(),
                             QApplication::topLevelWidgets().end(),
                             [](QWidget* w) { return qobject_cast<MainWindow*>(w) != nullptr; }));
}

}  // namespace
