#pragma once

#include <QTest>

#include "control/main/MainWindow.h"

// Shows `window` and lets it come up as an operator meets it: painted, with every page built.
inline bool ShowWindow(MainWindow& window) {
    window.show();
    return QTest::qWaitFor([&] { return window.PagesBuilt(); }, 5000);
}
