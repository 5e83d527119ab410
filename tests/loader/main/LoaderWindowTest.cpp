/*
 * Drives the real loader window with simulated mouse clicks and keys against fake serial devices,
 * and checks the widgets, the frames the device receives and the message boxes. Widgets are found
 * by their numeric object names. A test adds its devices, opens the window, clicks Connect and
 * then plays the device's side of the exchange. Replies come in through the event loop, so a test
 * waits with ProcessUntil before it looks at their effect. The transfer tests bring the window to
 * a running update first and then answer its boxes from a queue.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QWindow>
#include <deque>
#include <functional>
#include <memory>

#include "common/firmware/TestFirmware.h"
#include "common/qt/QtSettingsStore.h"
#include "loader/main/CLoaderApp.h"
#include "loader/main/LoaderWindow.h"
#include "tests/support/FindWidget.h"
#include "tests/support/PortFixture.h"
#include "tests/support/TempDir.h"

namespace {

class LoaderWindowTest : public ::testing::Test {
protected:
    // The program's names, icon and font, as Bootfeed sets them before its window opens.
    LoaderWindowTest() { CLoaderApp::SetUpApplication(); }

    // The window scans the ports when it is built, so devices are added before.
    LoaderWindow& Open() {
        // The new window is built before the assignment destroys an old one. A test that plays a
        // second program start therefore calls window_.reset() first, or the two windows would
        // exist side by side.
        window_ = std::make_unique<LoaderWindow>();
        window_->show();
        return *window_;
    }
    // These lookups dereference window_, so Open() has to come first.
    QPushButton& Button(const char* id) { return Find<QPushButton>(*window_, id); }
    QLineEdit& Edit(const char* id) { return Find<QLineEdit>(*window_, id); }
    QPlainTextEdit& Log() { return Find<QPlainTextEdit>(*window_, "1004"); }
    void Click(const char* id) { QTest::mouseClick(&Button(id), Qt::LeftButton); }

    PortFixture fixture;
    // Declared after the fixture, so it is destroyed first, while the fixture it runs against
    // still exists.
    std::unique_ptr<LoaderWindow> window_;
};

TEST_F(LoaderWindowTest, StartUp_ShowsEveryControlWithItsTextAndTheFoundPorts) {
    fixture.AddDevice(3);
    fixture.AddDevice(7);
    LoaderWindow& window = Open();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Bootfeed"));
    EXPECT_EQ(window.objectName(), QStringLiteral("102"));
    struct Control {
        const char* id;
        const char* text;
        bool visible;
    };
    // isVisible() is true only if the window itself is shown, which Open() has done. Button 1013
    // has to exist, since it is looked up like the others, but stays hidden.
    for (const Control& c : {Control{"1007", "Search", true}, Control{"1008", "Connect", true},
                             Control{"1011", "Reset", true}, Control{"1000", "Load FW File", true},
                             Control{"1003", "Update", true}, Control{"1009", "Clear", true},
                             Control{"1013", "Change And Save\nFile", false}}) {
        EXPECT_EQ(Button(c.id).text(), QString::fromUtf8(c.text)) << c.id;
        EXPECT_EQ(Button(c.id).isVisible(), c.visible) << c.id;
    }
    EXPECT_EQ(Edit("1012").text(), QStringLiteral("Rev:1.2.1128"));
    // The version and model boxes are disabled, while the progress text and the file path stay
    // open to the operator.
    EXPECT_FALSE(Edit("1012").isEnabled());
    EXPECT_FALSE(Edit("1010").isEnabled());
    EXPECT_TRUE(Edit("1005").isEnabled());
    EXPECT_TRUE(Edit("1001").isEnabled());
    auto& ports = Find<QComboBox>(window, "1006");
    ASSERT_EQ(ports.count(), 2);
    EXPECT_EQ(ports.itemText(1), QStringLiteral("COM7"));
    EXPECT_NE(window.findChild<QProgressBar*>(QStringLiteral("1002")), nullptr);
}

TEST_F(LoaderWindowTest, ConnectClick_PollsTheModelAndShowsTheReply) {
    fixture.AddDevice(3);
    FakeDevice& com7 = fixture.AddDevice(7);
    LoaderWindow& window = Open();
    // Entry 1 is COM7 and entry 0 is COM3, so a query arriving at com7 proves that the selection
    // was used and not simply the first port.
    Find<QComboBox>(window, "1006").setCurrentIndex(1);
    Click("1008");
    EXPECT_EQ(Button("1008").text(), QStringLiteral("Disconnect!"));
    // The port box and Search are locked while connected; disconnecting releases them.
    EXPECT_FALSE(Find<QComboBox>(window, "1006").isEnabled());
    EXPECT_FALSE(Button("1007").isEnabled());
    EXPECT_EQ(Edit("1010").text(), QStringLiteral("Null"));
    ASSERT_TRUE(com7.Receive("@W 95 #"));
    // The bytes after 95 pick the model: 02 00 shows as QAV20 here, 01 00 as QAV10 in the transfer
    // tests.
    com7.Send("@ 95 02 00 #");
    EXPECT_TRUE(ProcessUntil([&] { return Edit("1010").text() == QStringLiteral("QAV20"); }));

    Click("1008");
    EXPECT_EQ(Button("1008").text(), QStringLiteral("Connect"));
    EXPECT_TRUE(Button("1007").isEnabled());
    EXPECT_TRUE(fixture.boxes.empty());
}

// The port box takes typing: what the operator typed is the port Connect opens, never the entry
// that was selected before; text that names no port is refused.
TEST_F(LoaderWindowTest, TypedPortName_IsThePortConnectOpens) {
    FakeDevice& com3 = fixture.AddDevice(3);
    LoaderWindow& window = Open();
    FakeDevice& com9 = fixture.AddDevice(9);  // plugged after the scan: not listed
    auto& ports = Find<QComboBox>(window, "1006");
    ASSERT_EQ(ports.currentText(), QStringLiteral("COM3"));

    // Ctrl+A selects the old text so that the typing replaces it; without it the new name would be
    // mixed with COM3.
    QTest::keyClick(&ports, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(&ports, QStringLiteral("COM9"));
    ASSERT_EQ(ports.currentText(), QStringLiteral("COM9"));
    Click("1008");
    ASSERT_TRUE(com9.Receive("@W 95 #"));
    // COM3 was the selected entry before the typing, so it would be the port held open if the old
    // selection still counted.
    EXPECT_TRUE(com3.FreeForAnotherProgram());
    // Disconnects, because the port box is disabled while connected and would not take the next
    // typing.
    Click("1008");

    QTest::keyClick(&ports, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(&ports, QStringLiteral("port nine"));
    Click("1008");
    EXPECT_EQ(Button("1008").text(), QStringLiteral("Connect"));
    EXPECT_EQ(fixture.boxes, std::vector<std::string>{"Current Select serial port is invalid!"});
    EXPECT_TRUE(com3.FreeForAnotherProgram());
}

TEST_F(LoaderWindowTest, PortLinkAddedWhileTyping_ListFollowsAndTheTypedTextStays) {
    fixture.AddDevice(3);
    LoaderWindow& window = Open();
    auto& ports = Find<QComboBox>(window, "1006");
    QTest::keyClick(&ports, Qt::Key_A, Qt::ControlModifier);
    // COM2 is neither listed nor plugged in, so the text can only stay if the list update leaves
    // the edit alone.
    QTest::keyClicks(&ports, QStringLiteral("COM2"));
    fixture.AddDevice(6);
    // Search is not clicked: the window notices the new port by itself while events are processed.
    ASSERT_TRUE(ProcessUntil([&] { return ports.count() == 2; }));
    EXPECT_EQ(ports.itemText(1), QStringLiteral("COM6"));
    EXPECT_EQ(ports.currentText(), QStringLiteral("COM2"));
}

TEST_F(LoaderWindowTest, TypedKeywordAndClear_SwitchTheEchoOnAndTypedNotesSurviveALogLine) {
    FakeDevice& com1 = fixture.AddDevice(1);
    LoaderWindow& window = Open();
    // The keyword works only if it is the whole log text, which holds here because the log of a
    // new window is empty.
    QTest::keyClicks(&Log(), QStringLiteral("rxtracemark"));
    Click("1009");
    EXPECT_TRUE(window.Dialog().DebugOutput());
    EXPECT_TRUE(Log().toPlainText().isEmpty());

    Click("1008");
    ASSERT_TRUE(com1.Receive("@W 95 #"));
    // Typed only after connecting, since showing the model on Connect rewrites the log and would
    // drop the note.
    QTest::keyClicks(&Log(), QStringLiteral("note"));
    Click("1011");
    ASSERT_TRUE(com1.Receive("@ W 96 #"));
    // The text box ends lines with \n and the dialog's own copy with \r\n, so the same log is
    // compared in two forms.
    EXPECT_EQ(Log().toPlainText(), QStringLiteral("noteRestart system!\n"));
    EXPECT_EQ(window.Dialog().LogTextField(), "noteRestart system!\r\n");

    // The echo: the device's frame shows as a line of its own after the flush.
    com1.Send("@ 95 01 00 #");
    // The flush comes a short time after the last character, hence the wait. The device sent no
    // line feed: the echo adds the line end after the closing #.
    EXPECT_TRUE(ProcessUntil([&] { return Log().toPlainText().endsWith(QStringLiteral("#\n")); }));
    EXPECT_EQ(Log().toPlainText(), QStringLiteral("noteRestart system!\n@ 95 01 00 #\n"));
    EXPECT_TRUE(fixture.boxes.empty());
}

TEST_F(LoaderWindowTest, UpdateAndResetWhileDisconnected_TellTheOperator) {
    Open();
    // The two buttons report differently: Reset raises a box and leaves the log alone, Update
    // writes a log line.
    Click("1011");
    EXPECT_EQ(fixture.boxes, std::vector<std::string>{"Device is disconnected!"});
    Click("1003");
    EXPECT_EQ(Log().toPlainText(), QStringLiteral("Check Device Fail!\n"));
}

TEST_F(LoaderWindowTest, ProgressPastTheLastLine_FillsTheBar) {
    LoaderWindow& window = Open();
    window.Dialog().SetProgressRange(0, 5);
    window.Dialog().ShowProgress("120% Line:6", 6);
    EXPECT_EQ(Find<QProgressBar>(window, "1002").value(), 5);
    EXPECT_EQ(Edit("1005").text(), QStringLiteral("120% Line:6"));
}

TEST_F(LoaderWindowTest,
       NextStart_SelectsTheLastPortAndFillsTheLastFile_WhoseFolderTheDialogOpens) {
    fixture.AddDevice(3);
    fixture.AddDevice(7);
    TempDir files;
    const QString file = QString::fromStdString(files.Write("fw.slg", ":00000001FF\n"));
    QString openedIn;
    // One hook serves the file chooser and the message boxes. The int{} around each result gives
    // both returns the same type, which the lambda's return type deduction needs, as the two
    // constants belong to different enums.
    QtMessageBoxes::SetExecHookForTests([&](QDialog& dialog) {
        if (auto* chooser = qobject_cast<QFileDialog*>(&dialog)) {
            openedIn = chooser->directory().absolutePath();
            chooser->selectFile(file);
            return int{QDialog::Accepted};
        }
        return int{QMessageBox::Ok};
    });

    Open();
    Find<QComboBox>(*window_, "1006").setCurrentIndex(1);
    // Connects and disconnects once, then picks a file, so that the next start has both a port and
    // a path to restore.
    Click("1008");
    ASSERT_EQ(Button("1008").text(), QStringLiteral("Disconnect!"));
    Click("1008");
    Click("1000");
    window_->close();
    // The old window is gone before the settings file is checked and the next window is built, as
    // with a real restart.
    window_.reset();
    EXPECT_TRUE(QFile::exists(QString::fromStdString(QtSettingsStore::FilePath("bootfeed"))));

    Open();
    EXPECT_EQ(Find<QComboBox>(*window_, "1006").currentText(), QStringLiteral("COM7"));
    EXPECT_EQ(Edit("1001").text(), file);
    Click("1000");
    // The first Load click wrote openedIn too; the second has overwritten it, so this is the
    // folder offered after the restart.
    EXPECT_EQ(openedIn, QString::fromStdString(files.Root()));

    // The file is gone: the edit starts empty, without a word about it.
    window_.reset();
    QFile::remove(file);
    Open();
    EXPECT_TRUE(Edit("1001").text().isEmpty());
}

// A transfer under way: QAV10 identified on COM1 and a ten-line file started. The boxes record
// their text and default button and answer from `answers` (No when empty).
class LoaderWindowTransferTest : public LoaderWindowTest {
protected:
    // Expects Connect to have been clicked already. A failed ASSERT ends only this helper, not the
    // test that called it.
    void StartTransfer(FakeDevice& com1) {
        ASSERT_TRUE(com1.Receive("@W 95 #"));
        com1.Send("@ 95 01 00 #");
        ASSERT_TRUE(ProcessUntil([&] { return Edit("1010").text() == QStringLiteral("QAV10"); }));
        Edit("1001").setText(QString::fromStdString(firmware));
        Click("1003");
        // The line count goes out in hexadecimal: the ten lines of the test file give 000a.
        ASSERT_TRUE(com1.Receive("@ W 94  00 000a #"));
        ASSERT_TRUE(window_->Dialog().Loader().Transfer().running);
    }
    // Takes over the box hook, so boxes shown from now on land in `questions`. Each queued answer
    // is used once. Only message boxes may come up while it is in place, as the cast expects one.
    void AnswerQuestions() {
        QtMessageBoxes::SetExecHookForTests([this](QDialog& dialog) {
            auto* box = qobject_cast<QMessageBox*>(&dialog);
            questions.push_back(box->text().toStdString());
            noByDefault.push_back(box->defaultButton() == box->button(QMessageBox::No));
            const int answer = answers.empty() ? QMessageBox::No : answers.front();
            if (!answers.empty()) {
                answers.pop_front();
            }
            return answer;
        });
    }
    // The window manager's close request, as the close box and Alt+F4 send it.
    void CloseFromWindowManager() { window_->windowHandle()->close(); }

    TempDir dir;
    // Holds the path of the written file, not its contents. It is initialized through `dir`, which
    // therefore has to be declared before it.
    std::string firmware = dir.Write("fw.hex", MakeTestFirmware(10));
    std::deque<int> answers;
    std::vector<std::string> questions;
    std::vector<bool> noByDefault;
};

// Escape (wherever the focus is), the close box and Alt+F4 all ask, with No as the default, and
// No keeps the window and the transfer.
TEST_F(LoaderWindowTransferTest, WhileATransferRuns_EscapeAndCloseAskWithNoAsDefault) {
    FakeDevice& com1 = fixture.AddDevice(1);
    Open();
    Click("1008");
    StartTransfer(com1);
    AnswerQuestions();

    const std::vector<std::pair<const char*, std::function<void()>>> requests = {
        {"Escape in the log", [this] { QTest::keyClick(&Log(), Qt::Key_Escape); }},
        {"Escape in the window", [this] { QTest::keyClick(window_.get(), Qt::Key_Escape); }},
        {"window manager", [this] { CloseFromWindowManager(); }},
    };
    for (const auto& [name, request] : requests) {
        SCOPED_TRACE(name);
        // Emptied for each request, so the comparison below proves that every route asks exactly
        // once. noByDefault keeps growing, which is why its last entry is read.
        questions.clear();
        request();  // answered No
        EXPECT_TRUE(window_->isVisible());
        EXPECT_TRUE(window_->Dialog().Loader().Transfer().running);
        ASSERT_EQ(questions,
                  std::vector<std::string>{"A firmware update is running. Stop it and close?"});
        EXPECT_TRUE(noByDefault.back());
    }

    // A single Yes is enough for the one question; it stops the transfer as well as closing the
    // window.
    answers = {QMessageBox::Yes};
    QTest::keyClick(&Log(), Qt::Key_Escape);
    EXPECT_FALSE(window_->isVisible());
    EXPECT_FALSE(window_->Dialog().Loader().Transfer().running);
}

TEST_F(LoaderWindowTransferTest, DisconnectWhileATransferRuns_AsksFirst) {
    FakeDevice& com1 = fixture.AddDevice(1);
    Open();
    Click("1008");
    StartTransfer(com1);
    AnswerQuestions();

    Click("1008");  // answered No
    EXPECT_EQ(Button("1008").text(), QStringLiteral("Disconnect!"));
    EXPECT_TRUE(window_->Dialog().Loader().Transfer().running);
    answers = {QMessageBox::Yes};
    Click("1008");
    // Two entries, one for each click: the first No does not silence the second question.
    EXPECT_EQ(questions,
              std::vector<std::string>(2, "A firmware update is running. Disconnect anyway?"));
    EXPECT_TRUE(noByDefault.at(0));
    EXPECT_EQ(Button("1008").text(), QStringLiteral("Connect"));
    // The transfer waits for a new Connect.
    EXPECT_TRUE(window_->Dialog().Loader().Transfer().running);
}

// The device vanishes mid-transfer: after the driver's box the transfer ends and the port is
// released, with nothing to answer.
TEST_F(LoaderWindowTransferTest, DeviceVanishesDuringATransfer_EndsItAndClosesThePortUnasked) {
    FakeDevice& com1 = fixture.AddDevice(1);
    Open();
    Click("1008");
    StartTransfer(com1);
    AnswerQuestions();

    fixture.RemoveDevice(1);
    ASSERT_TRUE(ProcessUntil([&] { return !questions.empty(); }));
    // The condition never holds, so events run for the full time limit and a late second box would
    // have its chance to appear.
    ProcessUntil([] { return false; }, 200);  // what would follow the box
    EXPECT_EQ(Button("1008").text(), QStringLiteral("Connect"));
    // Exactly one box, the driver's. "Disconnect anyway?" must not follow, although a transfer was
    // running when the port was closed.
    ASSERT_EQ(questions.size(), 1U) << questions.back();
    EXPECT_NE(questions[0].find("ReadFile()"), std::string::npos) << questions[0];
    EXPECT_FALSE(window_->Dialog().Loader().Transfer().running);
    EXPECT_NE(window_->Dialog().LogTextField().find("Update FW Fail!"), std::string::npos);
}

// The device vanishes while "Disconnect anyway?" is open, and is plugged in again before the
// answer: Yes finds the port closed already, and must not open it again.
TEST_F(LoaderWindowTransferTest, DeviceVanishesWhileDisconnectAsks_YesLeavesThePortClosed) {
    FakeDevice& com1 = fixture.AddDevice(1);
    Open();
    Click("1008");
    StartTransfer(com1);
    // The hook is entered twice, one call inside the other. The click's question comes first;
    // removing the device while it is open raises the driver's box, which enters the hook again,
    // finds two entries and returns Ok. Only then does the outer call see the port closed and
    // answer Yes.
    QtMessageBoxes::SetExecHookForTests([this](QDialog& dialog) {
        questions.push_back(qobject_cast<QMessageBox*>(&dialog)->text().toStdString());
        if (questions.size() > 1) {
            return int{QMessageBox::Ok};  // the driver's box
        }
        fixture.RemoveDevice(1);
        EXPECT_TRUE(
            ProcessUntil([&] { return Button("1008").text() == QStringLiteral("Connect"); }));
        // With the device back, opening the port would work again, so a button still reading
        // "Connect" at the end shows that Yes did not act as a new Connect.
        fixture.AddDevice(1);
        return int{QMessageBox::Yes};
    });
    Click("1008");
    ProcessUntil([] { return false; }, 200);
    ASSERT_EQ(questions.size(), 2U);
    EXPECT_NE(questions[1].find("ReadFile()"), std::string::npos) << questions[1];
    EXPECT_EQ(Button("1008").text(), QStringLiteral("Connect"));
    EXPECT_FALSE(window_->Dialog().Loader().Transfer().running);
}

TEST_F(LoaderWindowTransferTest, WithoutATransfer_EscapeCloseAndDisconnectAskNothing) {
    fixture.AddDevice(1);
    Open();
    AnswerQuestions();
    Click("1008");
    Click("1008");
    EXPECT_EQ(Button("1008").text(), QStringLiteral("Connect"));
    QTest::keyClick(&Log(), Qt::Key_Escape);
    EXPECT_FALSE(window_->isVisible());
    // Closing only hides the window, since window_ still owns it, so it can be shown again to try
    // the second way of closing.
    window_->show();
    CloseFromWindowManager();
    EXPECT_FALSE(window_->isVisible());
    // A box about a failed connection would be recorded here as well, so the empty list also
    // covers the two Connect clicks.
    EXPECT_TRUE(questions.empty());
}

// What a screen reader announces for the model box, before and after a model is known.
TEST_F(LoaderWindowTest, ModelBox_IsAnnouncedAsTheDeviceModelEmptyOrNot) {
    FakeDevice& com1 = fixture.AddDevice(1);
    Open();
    QAccessibleInterface* model = QAccessible::queryAccessibleInterface(&Edit("1010"));
    ASSERT_NE(model, nullptr);
    // While the box is empty its label serves as the name. Once it has text, the text becomes the
    // name and the label moves to the description, so neither is lost to the listener.
    EXPECT_EQ(model->text(QAccessible::Name), QStringLiteral("Device model"));
    Click("1008");
    ASSERT_TRUE(com1.Receive("@W 95 #"));
    com1.Send("@ 95 02 00 #");
    ASSERT_TRUE(ProcessUntil([&] { return Edit("1010").text() == QStringLiteral("QAV20"); }));
    EXPECT_EQ(model->text(QAccessible::Name), QStringLiteral("QAV20"));
    EXPECT_EQ(model->text(QAccessible::Description), QStringLiteral("Device model"));
}

}  // namespace
