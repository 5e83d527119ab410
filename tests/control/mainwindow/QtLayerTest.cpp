/*
 * Checks the Qt implementations of the program's thread, timer, tooltip, file filter and message
 * box helpers against a live QApplication. Posted work, timer ticks and tooltips need the event
 * loop, so these tests wait by processing events until a condition holds. Message boxes and file
 * dialogs are answered by a hook that records what each dialog contains and returns a prepared
 * result, so no test waits for a user.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QThread>
#include <QToolTip>
#include <thread>
#include <vector>

#include "common/qt/DelayedToolTip.h"
#include "common/qt/QtMessageBoxes.h"
#include "common/qt/QtTimerHost.h"
#include "common/qt/QtUiThread.h"
#include "tests/support/ProcessUntil.h"

namespace {

// The GUI thread sits in join while the poster runs, so Post must queue and return; waiting there
// for the work to run would deadlock. seen and allOnGui need no lock as long as every callback
// runs on the GUI thread, which is what allOnGui checks.
TEST(QtUiThread, WorkPostedFromOtherThreads_RunsOnGuiThreadInPostedOrder) {
    QtUiThread ui;
    std::vector<int> seen;
    bool allOnGui = true;
    constexpr int kCount = 5000;
    std::thread poster([&] {
        for (int i = 0; i < kCount; ++i) {
            // i is captured by value because the loop, and the thread with it, is over by the time
            // the work runs.
            ui.Post([&, i] {
                allOnGui = allOnGui && QThread::currentThread() == qApp->thread();
                seen.push_back(i);
            });
        }
    });
    poster.join();
    ASSERT_TRUE(ProcessUntil([&] { return seen.size() == kCount; }));
    EXPECT_TRUE(allOnGui);
    for (int i = 0; i < kCount; ++i) {
        ASSERT_EQ(seen[static_cast<std::size_t>(i)], i);
    }
}

struct CountingClient : ITimerClient {
    void OnTimer(int id) override { ticks.push_back(id); }
    std::vector<int> ticks;
};

TEST(QtTimerHost, StartedTimer_TicksWithItsIdUntilStopped) {
    CountingClient client;
    QtTimerHost host(client);
    host.StartTimer(2, 5);
    ASSERT_TRUE(ProcessUntil([&] { return client.ticks.size() >= 3; }));
    host.StopTimer(2);
    EXPECT_FALSE(host.IsRunning(2));
    const auto ticksAtStop = client.ticks.size();
    // Gives a late tick the chance to arrive, including one already queued when the timer was
    // stopped. The count must not grow.
    QApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(client.ticks.size(), ticksAtStop);
    // Parentheses matter here: this is ticksAtStop copies of the id 2, whereas braces would make a
    // list of two numbers.
    EXPECT_EQ(client.ticks, std::vector<int>(ticksAtStop, 2));
}

TEST(QtTimerHost, RestartWithNewPeriod_KeepsOneTimerAndStopOfUnknownIdIsHarmless) {
    CountingClient client;
    QtTimerHost host(client);
    host.StopTimer(7);
    // With a minute as the first period, the quick tick awaited below can come only from the
    // restart with 5 ms.
    host.StartTimer(1, 60000);
    host.StartTimer(1, 5);  // a running id restarts with the new period
    ASSERT_TRUE(ProcessUntil([&] { return !client.ticks.empty(); }));
    EXPECT_EQ(client.ticks.front(), 1);
}

// Stopping from inside the callback means the host changes its timers while it is delivering a
// tick. It must cope with that and not tick again, even with a period of 1 ms.
TEST(QtTimerHost, ClientStoppingItsTimerInsideTheTick_GetsOneTick) {
    struct OneShot : ITimerClient {
        QtTimerHost* host = nullptr;
        int ticks = 0;
        void OnTimer(int id) override {
            ++ticks;
            host->StopTimer(id);
        }
    } client;
    QtTimerHost host(client);
    // Host and client need each other, so the pointer is filled in after the host is built and
    // before the timer starts.
    client.host = &host;
    host.StartTimer(1, 1);
    ASSERT_TRUE(ProcessUntil([&] { return client.ticks > 0; }));
    QApplication::processEvents(QEventLoop::AllEvents, 30);
    EXPECT_EQ(client.ticks, 1);
}

TEST(DelayedToolTip, DisabledBoxEntered_ShowsItsHintUntilLeft) {
    QLineEdit box;
    box.setEnabled(false);  // the name box is locked most of the time
    box.show();
    DelayedToolTip hint(box, QStringLiteral("Input Max Size:16"), 300);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    // Sent straight to the box, so the test doesn't depend on where the real mouse pointer is.
    QApplication::sendEvent(&box, &enter);
    ASSERT_TRUE(ProcessUntil([] { return QToolTip::isVisible(); }));
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Input Max Size:16"));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&box, &leave);
    // Waits for the tip to go, because hiding may take effect only after further events have been
    // processed.
    EXPECT_TRUE(ProcessUntil([] { return !QToolTip::isVisible(); }));
}

// The Windows form is description|patterns pairs closed by an extra bar; Qt wants "description
// (patterns)" joined by ";;". Parentheses in the description are replaced by the real patterns,
// semicolons between patterns become blanks, and *.* becomes *, which also matches names without a
// dot.
TEST(QtFileFilter, WindowsFilterLists_BecomeQtNameFilters) {
    const struct {
        const char* windows;
        const char* qt;
    } cases[] = {
        {"hex Files (*.hex)|*.hex|All Files (*.*)|*.*||", "hex Files (*.hex);;All Files (*)"},
        {"Firmware (*.hex;*.slg)|*.hex;*.slg||", "Firmware (*.hex *.slg)"},
        {"Firmware|*.slg||", "Firmware (*.slg)"},
        {"Text (*.txt)|*.log||", "Text (*.log)"},  // the pattern, not the description, decides
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QtFileFilter(c.windows).toStdString(), c.qt) << c.windows;
    }
}

class QtMessageBoxesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Runs in place of the dialog's own modal loop, and its return value serves as the
        // dialog's result. The int{...} conversions give all returns the same type as answer; with
        // the bare enumerators the lambda's return type could not be deduced.
        QtMessageBoxes::SetExecHookForTests([this](QDialog& dialog) {
            if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
                caption = box->windowTitle().toStdString();
                text = box->text().toStdString();
                informative = box->informativeText().toStdString();
                icon = box->icon();
                buttons = box->standardButtons();
            }
            if (auto* files = qobject_cast<QFileDialog*>(&dialog)) {
                filters = files->nameFilters();
                if (chosen.isEmpty()) {
                    return int{QDialog::Rejected};
                }
                files->selectFile(chosen);
                return int{QDialog::Accepted};
            }
            return answer;
        });
    }
    // The hook is static and captures the fixture, so it must be removed before the fixture is
    // destroyed.
    void TearDown() override { QtMessageBoxes::SetExecHookForTests({}); }

    QtMessageBoxes boxes;
    std::string caption, text, informative;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QStringList filters;
    // Empty means the file dialog is cancelled; otherwise it is the path selected and accepted.
    QString chosen;
    int answer = QMessageBox::Ok;
};

TEST_F(QtMessageBoxesTest, Message_HasProgramCaptionOkButtonAndDetailAsInformativeText) {
    boxes.ShowMessage("Cannot open serial port", "Permission denied");
    EXPECT_EQ(caption, "Lumarix");
    EXPECT_EQ(text, "Cannot open serial port");
    EXPECT_EQ(informative, "Permission denied");
    EXPECT_EQ(buttons, QMessageBox::Ok);
}

TEST_F(QtMessageBoxesTest, ErrorBox_HasItsOwnCaptionAndErrorIcon) {
    boxes.ShowErrorBox("Application Error", "SetCommState failed");
    EXPECT_EQ(caption, "Application Error");
    EXPECT_EQ(text, "SetCommState failed");
    EXPECT_EQ(icon, QMessageBox::Critical);
}

// Checks the buttons as well as the result, since a question needs Yes and No where a message has
// only OK.
TEST_F(QtMessageBoxesTest, Question_IsTrueOnlyForYes) {
    answer = QMessageBox::Yes;
    EXPECT_TRUE(boxes.AskYesNo("Restore defaults?"));
    EXPECT_EQ(buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(caption, "Lumarix");
    answer = QMessageBox::No;
    EXPECT_FALSE(boxes.AskYesNo("Restore defaults?"));
}

// One request is used twice: chosen is still empty at first, so the dialog is rejected and no
// value comes back; then a path is set and must be returned unchanged.
TEST_F(QtMessageBoxesTest, FileDialog_UsesConvertedFilterAndReportsCancelAsNoValue) {
    const FileOpenRequest request{"hex", "", "hex Files (*.hex)|*.hex|All Files (*.*)|*.*||"};
    EXPECT_FALSE(boxes.ChooseFileToOpen(request).has_value());
    EXPECT_EQ(filters,
              QStringList({QStringLiteral("hex Files (*.hex)"), QStringLiteral("All Files (*)")}));
    chosen = QStringLiteral("/tmp/firmware.hex");
    EXPECT_EQ(boxes.ChooseFileToOpen(request), "/tmp/firmware.hex");
}

}  // namespace
