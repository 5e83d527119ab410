#pragma once

#include <gtest/gtest.h>

#include <QAccessible>
#include <QWidget>

// What a screen reader does to a check box or radio button: the toggle action of the control's
// accessibility interface, which changes its state without a click.
inline void ToggleLikeAScreenReader(QWidget& control) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&control);
    ASSERT_NE(accessible, nullptr);
    QAccessibleActionInterface* actions = accessible->actionInterface();
    ASSERT_NE(actions, nullptr);
    ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    actions->doAction(QAccessibleActionInterface::toggleAction());
}
