#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <filesystem>

#include "control/main/MainWindow.h"
#include "tests/support/PortFixture.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TempDir.h"

namespace {

TEST(PresetAgainstTwoSims, SavedFromOne_OnlyTheDifferencesAreWrittenToTheOther_AfterAYes) {
    PortFixture ports;
    SimProcess stage({"--com", "5", "--name", "Stage", "--stdin", "--quiet"});
    SimProcess lobby({"--com", "6", "--name", "Lobby", "--stdin", "--quiet"});
    ASSERT_TRUE(stage.WaitFor("ready")) << stage.Output();
    ASSERT_TRUE(lobby.WaitFor("ready")) << lobby.Output();
    stage.Command("route 6 3");
    stage.Command("edid 3 1 88");

    TempDir dir;
    const QString file = QString::fromStdString(dir.Path("stage.json"));
    QStringList boxes;
    QtMessageBoxes::SetExecHookForTests([&](QDialog& dialog) {
        if (auto* chooser = qobject_cast<QFileDialog*>(&dialog)) {
            chooser->selectFile(file);
            return int{QDialog::Accepted};
        }
        if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
            boxes.append(box->text());
            return int{QMessageBox::Yes};
        }
        return int{QDialog::Rejected};
    });

    MainWindow window;
    window.show();
    auto* list = window.findChild<QComboBox*>(QStringLiteral("1000"));
    auto* connect = window.findChild<QPushButton*>(QStringLiteral("1001"));
    auto* name = window.findChild<QLineEdit*>(QStringLiteral("1081"));
    auto* output6 = window.findChild<QLabel*>(QStringLiteral("1065"));
    auto action = [&](const char* id) {
        return window.findChild<QAction*>(QString::fromLatin1(id));
    };
    ASSERT_EQ(list->count(), 2);

    connect->click();
    ASSERT_TRUE(ProcessUntil([&] { return name->text() == QStringLiteral("Stage"); }));
    ASSERT_TRUE(ProcessUntil([&] { return output6->text() == QStringLiteral("3"); }));
    action("savePreset")->trigger();
    ASSERT_TRUE(std::filesystem::exists(file.toStdString()));

    connect->click();  // disconnect, then the other device
    list->setCurrentIndex(1);
    connect->click();
    ASSERT_TRUE(ProcessUntil([&] { return name->text() == QStringLiteral("Lobby"); }));
    ASSERT_TRUE(ProcessUntil([&] { return output6->text() == QStringLiteral("6"); }));

    action("loadPreset")->trigger();
    ASSERT_EQ(boxes.size(), 2) << boxes.join(QStringLiteral(" | ")).toStdString();
    const QString question = boxes[0];
    EXPECT_TRUE(question.startsWith(QStringLiteral("Write 3 settings that differ")))
        << question.toStdString();
    EXPECT_TRUE(question.contains(QStringLiteral("output 6"))) << question.toStdString();
    EXPECT_FALSE(question.contains(QStringLiteral("output 5"))) << "equal routes are not written";
    // The EDID setting in the page's own words, not as option bits.
    EXPECT_TRUE(question.contains(QStringLiteral("input 3 EDID: ")) &&
                question.contains(QStringLiteral(" -> 4K2K@30Hz with HDR, 7.1 CH")))
        << question.toStdString();
    EXPECT_FALSE(question.contains(QStringLiteral("0x"))) << question.toStdString();
    // The name box shows the name written, before any Get; a last box says it is done.
    EXPECT_EQ(name->text().trimmed(), QStringLiteral("Stage"));
    EXPECT_EQ(boxes[1], QStringLiteral("Preset loaded: 3 settings sent to the device."));

    // What the device now reports, read back.
    ASSERT_TRUE(ProcessUntil([&] { return output6->text() == QStringLiteral("3"); }));
    window.findChild<QPushButton*>(QStringLiteral("1040"))->click();  // Get the name
    // Padded with blanks as every name write is.
    EXPECT_TRUE(ProcessUntil([&] { return name->text().trimmed() == QStringLiteral("Stage"); }))
        << name->text().toStdString();

    boxes.clear();
    action("loadPreset")->trigger();  // once more: nothing left to write
    EXPECT_EQ(
        boxes,
        QStringList{QStringLiteral("The device already matches the preset: nothing to write.")});
    QtMessageBoxes::SetExecHookForTests({});
}

}  // namespace
