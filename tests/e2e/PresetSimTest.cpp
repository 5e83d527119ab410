#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <filesystem>

#include "control/json/PresetFile.h"
#include "control/main/MainWindow.h"
#include "tests/support/PortFixture.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TempDir.h"

namespace {

// The file chooser picks `file`, and every box is answered Yes with its text kept in `boxes`.
void ChooseFileAndAnswerYes(const QString& file, QStringList& boxes) {
    QtMessageBoxes::SetExecHookForTests([file, &boxes](QDialog& dialog) {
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
}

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
    ChooseFileAndAnswerYes(file, boxes);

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
    ASSERT_EQ(boxes.size(), 1) << boxes.join(QStringLiteral(" | ")).toStdString();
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
    // The last box comes once the device has confirmed each write, the name by reading it
    // back; the name box shows it without a Get.
    ASSERT_TRUE(ProcessUntil([&] { return boxes.size() == 2; }));
    EXPECT_EQ(boxes[1], QStringLiteral("Preset loaded: all 3 settings confirmed by the device."));
    EXPECT_EQ(name->text().trimmed(), QStringLiteral("Stage"));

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

// A sim that answers each write with the next code up: the route to output 6 as output 7's,
// input 3's EDID as input 4's. The pages' waits end, but nothing counts as confirmed.
TEST(PresetAgainstALyingSim, RepliesForAnotherOutputOrInput_AreNamedAsNotConfirmed) {
    PortFixture ports;
    SimProcess sim({"--com", "5", "--name", "Lobby", "--stdin", "--quiet"});
    ASSERT_TRUE(sim.WaitFor("ready")) << sim.Output();
    TempDir dir;
    const std::string file = dir.Path("hall.json");
    QStringList boxes;
    ChooseFileAndAnswerYes(QString::fromStdString(file), boxes);

    MainWindow window;
    window.show();
    auto* name = window.findChild<QLineEdit*>(QStringLiteral("1081"));
    window.findChild<QPushButton*>(QStringLiteral("1001"))->click();
    ASSERT_TRUE(ProcessUntil([&] { return name->text() == QStringLiteral("Lobby"); }));
    Preset preset = Preset::FromDevice(window.Dialog().Device());
    preset.routing[5] = 2;
    preset.edid[2] = {1, 0x88};
    std::string error;
    ASSERT_TRUE(SavePreset(preset, file, error)) << error;
    sim.Command("fault wrong");
    ASSERT_TRUE(sim.WaitFor("faults: wrong code")) << sim.Output();

    window.findChild<QAction*>(QStringLiteral("loadPreset"))->trigger();
    ASSERT_TRUE(ProcessUntil([&] { return boxes.size() == 2; }))
        << boxes.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(boxes[1], QStringLiteral("2 of 2 settings not confirmed: output 6, input 3 EDID."));
    QtMessageBoxes::SetExecHookForTests({});
}

}  // namespace
