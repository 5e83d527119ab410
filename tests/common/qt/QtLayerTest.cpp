/*
 * Tests the Qt classes behind the program's timers, posted work, tooltips, message boxes and log
 * boxes against a running Qt application. Whatever depends on the event loop is awaited with
 * ProcessUntil instead of a fixed sleep. Dialogs would block a test, so the fixtures install a
 * hook through QtMessageBoxes that gets each dialog in place of the user and returns its result.
 * One hook serves all dialogs, so the fixtures remove it in TearDown.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QEnterEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QThread>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <thread>
#include <vector>

#include "common/qt/DelayedToolTip.h"
#include "common/qt/LogBox.h"
#include "common/qt/QtMessageBoxes.h"
#include "common/qt/QtTimerHost.h"
#include "common/qt/QtUiThread.h"
#include "common/text/LogScrollback.h"
#include "tests/support/ProcessUntil.h"
#include "tests/support/TempDir.h"

namespace {

TEST(QtUiThread, WorkPostedFromOtherThreads_RunsOnGuiThreadInPostedOrder) {
    QtUiThread ui;
    std::vector<int> seen;
    bool allOnGui = true;
    constexpr int kCount = 5000;
    std::thread poster([&] {
        for (int i = 0; i < kCount; ++i) {
            // i is captured by value because the work runs later, when the loop has moved on. The
            // other variables outlive the work and are captured by reference.
            ui.Post([&, i] {
                allOnGui = allOnGui && QThread::currentThread() == qApp->thread();
                seen.push_back(i);
            });
        }
    });
    // The poster thread only queues work. seen and allOnGui are touched by the work itself, on the
    // GUI thread, so they need no lock as long as Post never runs anything in the calling thread.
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
    // Gives a tick that was still queued when the timer stopped the chance to arrive. It would
    // raise the count.
    QApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(client.ticks.size(), ticksAtStop);
    EXPECT_EQ(client.ticks, std::vector<int>(ticksAtStop, 2));
}

TEST(QtTimerHost, RestartWithNewPeriod_KeepsOneTimerAndStopOfUnknownIdIsHarmless) {
    CountingClient client;
    QtTimerHost host(client);
    host.StopTimer(7);
    // The first period is so long that the tick awaited below can only come from the second start.
    host.StartTimer(1, 60000);
    host.StartTimer(1, 5);  // a running id restarts with the new period
    ASSERT_TRUE(ProcessUntil([&] { return !client.ticks.empty(); }));
    EXPECT_EQ(client.ticks.front(), 1);
}

TEST(QtTimerHost, ClientStoppingItsTimerInsideTheTick_GetsOneTick) {
    struct OneShot : ITimerClient {
        QtTimerHost* host = nullptr;
        int ticks = 0;
        void OnTimer(int id) override {
            ++ticks;
            // This call comes back into the host while the host is still delivering the tick, so
            // StopTimer has to cope with being called from there.
            host->StopTimer(id);
        }
    } client;
    QtTimerHost host(client);
    // Set afterwards because client and host need each other: the host takes the client in its
    // constructor.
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
    // The enter event is made by hand and sent straight to the box, so the test does not depend on
    // where the real pointer is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&box, &enter);
    ASSERT_TRUE(ProcessUntil([] { return QToolTip::isVisible(); }));
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Input Max Size:16"));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&box, &leave);
    EXPECT_TRUE(ProcessUntil([] { return !QToolTip::isVisible(); }));
}

TEST(QtFileFilter, WindowsFilterLists_BecomeQtNameFilters) {
    // A Windows list alternates description and pattern, separated by "|" and ended by "||". Qt
    // wants "description (patterns)" joined by ";;", with spaces between patterns instead of
    // semicolons. "*.*" turns into "*", since taken literally it would leave out names without a
    // dot.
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
        // Stands in for running the dialog: it notes what the box would show and returns at once
        // with the prepared result. A test therefore sets answer or chosen before it calls boxes.
        QtMessageBoxes::SetExecHookForTests([this](QDialog& dialog) {
            if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
                caption = box->windowTitle().toStdString();
                text = box->text().toStdString();
                informative = box->informativeText().toStdString();
                icon = box->icon();
                buttons = box->standardButtons();
                defaultButton = box->standardButton(box->defaultButton());
            }
            if (auto* files = qobject_cast<QFileDialog*>(&dialog)) {
                filters = files->nameFilters();
                // An empty chosen plays the user who cancels. The int{...} keeps all return types
                // of the lambda the same, which its deduced return type requires.
                if (chosen.isEmpty()) {
                    return int{QDialog::Rejected};
                }
                files->selectFile(chosen);
                return int{QDialog::Accepted};
            }
            return answer;
        });
    }
    // The hook holds this, so one left in place would reach into a destroyed fixture in the next
    // test.
    void TearDown() override { QtMessageBoxes::SetExecHookForTests({}); }

    QtMessageBoxes boxes;
    std::string caption, text, informative;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    QStringList filters;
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

TEST_F(QtMessageBoxesTest, Question_IsTrueOnlyForYes) {
    answer = QMessageBox::Yes;
    EXPECT_TRUE(boxes.AskYesNo("Restore defaults?"));
    EXPECT_EQ(buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(caption, "Lumarix");
    EXPECT_EQ(defaultButton, QMessageBox::Yes);
    answer = QMessageBox::No;
    EXPECT_FALSE(boxes.AskYesNo("Restore defaults?"));

    // Where a slip hurts, Enter answers No.
    EXPECT_FALSE(boxes.AskYesNoDefaultNo("Switch the device's power off?"));
    EXPECT_EQ(defaultButton, QMessageBox::No);
    answer = QMessageBox::Yes;
    EXPECT_TRUE(boxes.AskYesNoDefaultNo("Switch the device's power off?"));
}

TEST_F(QtMessageBoxesTest, FileDialog_UsesConvertedFilterAndReportsCancelAsNoValue) {
    const FileOpenRequest request{"hex", "", "hex Files (*.hex)|*.hex|All Files (*.*)|*.*||"};
    // chosen is still empty, so this call is cancelled, yet the hook has already noted the
    // filters.
    EXPECT_FALSE(boxes.ChooseFileToOpen(request).has_value());
    EXPECT_EQ(filters,
              QStringList({QStringLiteral("hex Files (*.hex)"), QStringLiteral("All Files (*)")}));
    chosen = QStringLiteral("/tmp/firmware.hex");
    EXPECT_EQ(boxes.ChooseFileToOpen(request), "/tmp/firmware.hex");
}

// A log box between two line edits, as on the pages.
class LogBoxTest : public ::testing::Test {
protected:
    LogBoxTest() {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(&log);
        layout->addWidget(&after);
        SetUpLogBox(log);
        log.setPlainText(QStringLiteral("Set Input 3 to Output 6!\nWaiting...\n"));
    }
    void TearDown() override { QtMessageBoxes::SetExecHookForTests({}); }

    // Triggers the context menu's entry as the operator would pick it.
    void Pick(const char* name) {
        // Held until the end of the function because the action belongs to the menu and would go
        // with it.
        const auto menu = LogBoxMenu(log);
        auto* action = menu->findChild<QAction*>(QString::fromLatin1(name));
        // A failed ASSERT leaves only this helper, and the test that called it goes on.
        ASSERT_NE(action, nullptr) << name;
        action->trigger();
    }
    // The save dialog answers with `path`; every message box is recorded.
    void SaveTo(const QString& path) {
        // path is copied because the hook stays installed after this function returns.
        QtMessageBoxes::SetExecHookForTests([this, path](QDialog& dialog) {
            if (auto* files = qobject_cast<QFileDialog*>(&dialog)) {
                saveMode = files->acceptMode() == QFileDialog::AcceptSave;
                files->selectFile(path);
                return int{QDialog::Accepted};
            }
            if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
                // Text and detail are joined by "|", so a single comparison covers both.
                boxes << box->text() + QLatin1Char('|') + box->informativeText();
            }
            return int{QMessageBox::Ok};
        });
        Pick("logSaveAs");
    }

    // Declared before log and after, which become its children through the layout. Members are
    // destroyed in reverse order, so both leave the window before it goes. The other way round,
    // the window would delete members that were not created with new.
    QWidget window;
    QPlainTextEdit log;
    QLineEdit after;
    bool saveMode = false;
    QStringList boxes;
};

TEST_F(LogBoxTest, MenuKeepsTheEditorsEntriesAndAddsSaveAsAndCopyAll) {
    const auto menu = LogBoxMenu(log);
    QStringList texts;
    for (QAction* action : menu->actions()) {
        texts << action->text();
    }
    EXPECT_TRUE(texts.contains(QStringLiteral("Save As…")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Copy All")));
    EXPECT_GT(texts.size(), 3) << "the editor's own entries stay";
}

TEST_F(LogBoxTest, CopyAll_PutsTheWholeLogOnTheClipboard_EvenWithNothingSelected) {
    // Cleared first, so that text left from elsewhere cannot make the test pass.
    QGuiApplication::clipboard()->clear();
    Pick("logCopyAll");
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("Set Input 3 to Output 6!\nWaiting...\n"));
}

TEST_F(LogBoxTest, SaveAs_WritesTheWholeLog_AndSaysWhenTheFileCannotBeWritten) {
    TempDir dir;
    const QString path = QString::fromStdString(dir.Path("routing.txt"));
    SaveTo(path);
    EXPECT_TRUE(saveMode);
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), QByteArray("Set Input 3 to Output 6!\nWaiting...\n"));
    EXPECT_TRUE(boxes.isEmpty());

    SaveTo(QString::fromStdString(dir.Path("missing/routing.txt")));
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("The log could not be saved.|")))
        << qPrintable(boxes[0]);
}

// Lines without end, in any log box of either program: the box keeps the latest ones within the
// bound, under one notice, and a single endless line keeps its tail.
TEST_F(LogBoxTest, EndlessOutput_BoxKeepsTheLatestUnderOneNotice) {
    const QString notice = QString::fromUtf8(scrollback::kNotice.data(),
                                             static_cast<qsizetype>(scrollback::kNotice.size()));
    // Three times the bound makes the box trim while an earlier notice is already there, which
    // would show up if notices piled up.
    const int lines = 3 * static_cast<int>(scrollback::kMaxLines);
    for (int n = 0; n < lines; ++n) {
        log.appendPlainText(QStringLiteral("Set Input %1 to Output 6!").arg(n));
        // Lets the event loop run now and then, so that work the box has queued is done while
        // lines are still arriving.
        if (n % 100 == 0) {
            QApplication::processEvents();
        }
    }
    QApplication::processEvents();
    QTextDocument& document = *log.document();
    EXPECT_LE(document.blockCount(), static_cast<int>(scrollback::kMaxLines));
    EXPECT_EQ(document.firstBlock().text(), notice);
    // Where the trimming cut is not fixed. Word 2, counted from 0, is the number in "Set Input
    // 1234 to Output 6!", so the check starts from the first line kept and asks for an unbroken
    // run from there.
    int expected = document.firstBlock().next().text().section(QLatin1Char(' '), 2, 2).toInt();
    for (QTextBlock line = document.firstBlock().next(); line.isValid(); line = line.next()) {
        ASSERT_EQ(line.text().toStdString(),
                  QStringLiteral("Set Input %1 to Output 6!").arg(expected++).toStdString());
    }
    // The run has to end at the last line written, so nothing was lost at the end either.
    EXPECT_EQ(expected, lines);

    log.clear();
    // One line over the character bound, with no line break where it could be cut. The expected
    // tail is kKeptChars - 4 times "x" plus the three letters of "end", so kKeptChars - 1
    // characters under the notice.
    const QString endless(static_cast<qsizetype>(scrollback::kMaxChars) + 1, QLatin1Char('x'));
    log.insertPlainText(endless + QStringLiteral("end"));
    QApplication::processEvents();
    EXPECT_EQ(
        log.toPlainText().toStdString(),
        (notice + QLatin1Char('\n') +
         endless.right(static_cast<qsizetype>(scrollback::kKeptChars) - 4) + QStringLiteral("end"))
            .toStdString());
}

TEST_F(LogBoxTest, Tab_MovesOnInsteadOfTypingATab) {
    window.show();
    window.activateWindow();
    // hasFocus() is true only inside the active window, so the key is sent once the window system
    // has activated it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    log.setFocus();
    QTest::keyClick(&log, Qt::Key_Tab);
    EXPECT_TRUE(after.hasFocus());
    EXPECT_FALSE(log.toPlainText().contains(QLatin1Char('\t')));
}

}  // namespace

// The operator types a whole path into the file dialog's name field and presses Enter, in the
// dialog the program asks with (Bootfeed's blank initial name and default extension).
class TypedPathInFileDialog : public ::testing::Test {
protected:
    void SetUp() override {
        QtMessageBoxes::SetExecHookForTests([this](QDialog& dialog) {
            // Shown without exec(), so that this function keeps control and can type into the
            // dialog. Where the dialog cannot be used, Rejected is returned and the test fails for
            // want of a file.
            dialog.show();
            dialog.activateWindow();
            if (!QTest::qWaitForWindowActive(&dialog)) {
                return int{QDialog::Rejected};
            }
            // This is the object name Qt gives the field in its own file dialog. A native dialog
            // has no such child.
            auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (name == nullptr) {
                return int{QDialog::Rejected};
            }
            QTest::mouseClick(name, Qt::LeftButton);
            // Keys go where the window system sends them: to the completer's list while it is
            // open, which passes them on to the field.
            const auto target = [name]() -> QWidget* {
                QWidget* popup = QApplication::activePopupWidget();
                return popup != nullptr ? popup : name;
            };
            for (const QChar ch : typed) {
                // The target is asked for again before each key because the completer's list can
                // open or close while typing. toLatin1() limits typed to Latin-1 characters.
                QTest::keyClick(target(), ch.toLatin1());
            }
            QTest::keyClick(target(), Qt::Key_Return);
            // A dialog that refuses the path stays open, so the wait is bounded.
            ProcessUntil([&] { return !dialog.isVisible(); }, 2000);
            return dialog.result();
        });
        // A box the dialog opens itself ("File not found") is recorded and closed.
        QObject::connect(&watch_, &QTimer::timeout, &watch_, [this] {
            // A modal box runs its own event loop and holds up the key press that opened it. The
            // timer still fires inside that loop, so the box can be closed from here.
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                refusals.push_back(box->text().toStdString());
                box->reject();
            }
        });
        watch_.start(20);
    }
    void TearDown() override { QtMessageBoxes::SetExecHookForTests({}); }

    QtMessageBoxes boxes;
    QString typed;
    std::vector<std::string> refusals;
    QTimer watch_;
};

TEST_F(TypedPathInFileDialog, AnExistingFullPath_IsChosen) {
    TempDir dir;
    const std::string file = dir.Write("fw.hex", ":00000001FF\n");
    // The default extension and the first filter are slg while the file is fw.hex, so a typed full
    // path has to come back unchanged in spite of both.
    const FileOpenRequest request{
        "slg", " ", "slg Files (*.slg)|*.slg|hex Files (*.hex)|*.hex|All Files (*.*)|*.*||"};
    typed = QString::fromStdString(file);
    EXPECT_EQ(boxes.ChooseFileToOpen(request), file);
    // The text after << is evaluated only when the check fails, so front() is not called on an
    // empty vector.
    EXPECT_TRUE(refusals.empty()) << refusals.front();
}
