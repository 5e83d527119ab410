#pragma once

#include <QLineEdit>
#include <QString>
#include <QWidget>

// A box that shows a value is named by that value, so that a screen reader reads what the box
// shows; its description says what the value is, and names the box while it shows nothing.
inline void ShowValueInName(QWidget& box, const QString& value) {
    box.setAccessibleName(value.isEmpty() ? box.accessibleDescription() : value);
}

inline void DescribeValueBox(QWidget& box, const QString& what, const QString& value = {}) {
    box.setAccessibleDescription(what);
    ShowValueInName(box, value);
}

// An edit box whose name follows its text, whoever changes it.
inline void DescribeValueEdit(QLineEdit& edit, const QString& what) {
    DescribeValueBox(edit, what, edit.text());
    QObject::connect(&edit, &QLineEdit::textChanged, &edit,
                     [&edit](const QString& text) { ShowValueInName(edit, text); });
}
