#include <gtest/gtest.h>

#include <QCoreApplication>

// Tests of the programs without a window: one QCoreApplication for the whole run, no display.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
