#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QWidget>

// The control of `window` whose object name is `id` (its dialog identifier); a test failure when
// there is none.
template <class W>
W& Find(QWidget& window, const char* id) {
    auto* widget = window.findChild<W*>(QString::fromLatin1(id));
    EXPECT_NE(widget, nullptr) << id;
    return *widget;
}
