#include <gtest/gtest.h>

#include <QApplication>

#include "tests/support/TempDir.h"

// Widget tests need one QApplication for the whole run, offscreen unless told otherwise. Test
// discovery only lists the tests and needs no display at all.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) {
        return RUN_ALL_TESTS();
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Settings the windows remember go to a folder of the run's own, never the user's.
    const TempDir configHome;
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(configHome.Root()));
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Lumarix"));
    return RUN_ALL_TESTS();
}
