/*
 * Operates the COM number dialog with simulated keys and clicks and then looks at the symbolic
 * link it leaves in the port directory. The adapter list and the rescan notice are callbacks
 * handed to the constructor, so no real adapter is needed. Widgets are found by their object
 * names, which therefore have to stay the same in the dialog.
 */
#include "common/qt/ComAssignDialog.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>

#include "common/serial/PortMap.h"
#include "tests/support/Pty.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// An adapter whose device node and by-id name are files of the test's own; the operator picks
// COM5 from the keyboard and presses Assign.
TEST(ComAssignDialog, AssignPressed_LinksTheChosenNumberToTheAdaptersStableName) {
    TempPortDirectory ports;
    TempDir dev;
    fs::create_directory(dev.Path("by-id"));
    const AdapterInfo adapter{dev.Write("ttyUSB0", ""),
                              dev.Path("by-id/usb-FTDI_A5-if00-port0"),
                              "FTDI",
                              "FT232R USB UART",
                              "A5",
                              "0403",
                              "6001",
                              "00"};
    // The stable name is itself a link to the device node. The COM link has to point to this name
    // and not to ttyUSB0, whose number can change when the adapter is plugged in again.
    fs::create_symlink(adapter.devicePath, adapter.byIdPath);
    int rescans = 0;
    ComAssignDialog dialog(
        nullptr, [&] { ++rescans; }, [&] { return std::vector<AdapterInfo>{adapter}; });
    dialog.show();

    auto* list = dialog.findChild<QTreeWidget*>(QStringLiteral("adapters"));
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->topLevelItem(0)->text(1),
              QStringLiteral("FTDI FT232R USB UART (0403:6001), serial A5"));
    EXPECT_EQ(list->topLevelItem(0)->text(0), QString());

    auto* number = dialog.findChild<QComboBox*>(QStringLiteral("number"));
    number->setFocus();
    // Four steps down lead from COM1 to COM5. The assertion after the loop stops the test if the
    // box started elsewhere.
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(number, Qt::Key_Down);
    }
    ASSERT_EQ(number->currentText(), QStringLiteral("COM5"));
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("assign")), Qt::LeftButton);

    // With an error code, read_symlink returns an empty path for a missing link, so the comparison
    // fails instead of an exception ending the test.
    std::error_code ec;
    EXPECT_EQ(fs::read_symlink(fs::path(portmap::PortDirectory()) / "com5", ec).string(),
              adapter.byIdPath);
    // Column 0 was empty before the click, so the dialog has to refresh its list after assigning.
    EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("COM5"));
    EXPECT_EQ(rescans, 1);
    EXPECT_TRUE(dialog.findChild<QLabel*>(QStringLiteral("status"))
                    ->text()
                    .startsWith(QStringLiteral("COM5")));
}

TEST(ComAssignDialog, NoAdapter_SaysSoAndOffersNothingToAssign) {
    TempPortDirectory ports;
    // The rescan callback may stay empty here, as nothing gets assigned.
    ComAssignDialog dialog(nullptr, {}, [] { return std::vector<AdapterInfo>{}; });
    EXPECT_FALSE(dialog.findChild<QPushButton*>(QStringLiteral("assign"))->isEnabled());
    EXPECT_TRUE(dialog.findChild<QLabel*>(QStringLiteral("status"))
                    ->text()
                    .startsWith(QStringLiteral("No ")));
}

}  // namespace
